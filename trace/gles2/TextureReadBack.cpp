#include "trace/gles2/TextureReadBack.h"

// The GPU read-back is not built yet: every image keeps its shadow copy as the pixel source.

bool CTextureReadBack::readsFormat(GLenum) { return false; }

CTextureReadBack::~CTextureReadBack() { finish(); }

bool CTextureReadBack::read(const SImage&, SPixels&) { return false; }

void CTextureReadBack::unmap() {}

void CTextureReadBack::finish() {}
