/*
 * Forwards to the one shared mutex; each lock needs its unlock.
 */
#include "ThreadBlock.h"

void CThreadBlock::lock() { m_mutex.lock(); }

void CThreadBlock::unlock() { m_mutex.unlock(); }
