/*
 * Construction stores the callback without calling it; destruction frees the slot array, null if
 * never allocated.
 */
#include "VertexAttribsHandler.h"

CVertexAttribsHandler::CVertexAttribsHandler(CountCallback countCallback, uint32_t clientActiveTexture)
    : m_countCallback(countCallback), m_clientActiveTexture(clientActiveTexture) {}

CVertexAttribsHandler::~CVertexAttribsHandler() { delete[] m_attribs; }
