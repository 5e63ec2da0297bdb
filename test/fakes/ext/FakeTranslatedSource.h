// The translation the extension stand-in answers for every shader's glGetTranslatedShaderSourceANGLE
// (family_translated_source.cpp), for the tests that compare what the recorder captured.
#pragma once

namespace fakeext {

inline constexpr char kTranslatedSource[] =
    "#version 300 es\nprecision highp float;\nout vec4 _ufragment;\nvoid main() {\n"
    "  _ufragment = vec4(0.25, 0.5, 0.75, 1.0);\n}\n\n";
inline constexpr int kTranslatedSourceLength = sizeof kTranslatedSource - 1;
static_assert(kTranslatedSourceLength == 120, "a translation of 120 characters");

}  // namespace fakeext
