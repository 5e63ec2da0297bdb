// Process-wide objects of the library, defined in one unit so they are built in this order
// at load and destroyed in the reverse order at exit.
#include "ThreadBlock.h"
#include "ThreadLocalPointer.h"

// The global lock.
CriticalSection CThreadBlock::m_mutex;

// The shared key of every ThreadLocalPointer.
namespace internal {
Global global;
}
