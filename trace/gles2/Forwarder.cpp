#include "trace/gles2/Forwarder.h"

#include "trace/core/ErrorState.h"
#include "trace/gles2/GLESPPHost.h"

void gles::fwd::handOverDriverError() {
  GLenum e = PPHost()->glGetError();
  // A host-table stand-in reports the call it could not make as if the driver had.
  if (e == GL_NO_ERROR) e = HostStubError::takeEs2();
  Es2::setFakeHostError(e);
}

GLenum gles::fwd::keptOrDriverError(GLenum driverAnswer) {
  const unsigned kept = Es2::getFirstError(true);
  return kept != 0 ? kept : driverAnswer;
}
