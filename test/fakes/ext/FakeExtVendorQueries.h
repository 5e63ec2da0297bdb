// The knobs of the stand-in's performance-monitor and extended-get answers
// (family_vendor_queries.cpp), looked up with dlsym in libmoxfake_ext.so like those of FakeExt.h.
//
// What the stand-in answers:
//   - performance monitors: 10 groups named 0x100..0x109, each with 5 counters named
//     group * 16 + 0..4 of which 2 may be active; group strings "group-<name>", counter strings
//     "counter-<group>-<counter>" (the texts are cut to bufSize with their NUL, the length is what
//     was written, or the whole text's length when the buffer is null); counter type
//     GL_UNSIGNED_INT and range {0, 1000}; monitors named 1, 2, 3 ... in the order generated;
//     result available 1, result size 8, result {group 0x100, value 42} cut to dataSize. An unknown
//     group or counter raises GL_INVALID_VALUE, an unknown pname GL_INVALID_ENUM.
//   - object lists: the count set below (3 at first) in numObjects and that many names, at most
//     maxObjects of them, starting at 0x1000 (textures), 0x2000 (buffers), 0x3000
//     (renderbuffers), 0x4000 (framebuffers), 0x5000 (shaders), 0x6000 (programs);
//   - driver controls 7 and 9, strings "control-<name>" written as above;
//   - texture level parameters 64; the buffer pointer 0x7f00c0ffee00; odd program names are
//     binaries; the binary source of program p "binary source of program <p>" with its NUL, its
//     length without the NUL;
//   - a sub-image of GL_RGB or GL_RGBA and GL_UNSIGNED_BYTE written at Mesa's pack alignment,
//     byte b of row r (counted over every image) being 0x10 * (r + 1) + b; the padding is left
//     as it was, and a region over 1 MiB is not written; other formats raise GL_INVALID_ENUM.
#pragma once

extern "C" {
// The object count the extended-get lists report.
typedef void (*MoxFakeVendorObjectsFn)(int count);  // moxfake_vendor_objects
// The error the performance monitors' length-only enumeration raises (0: none), as a driver
// that rejects a null list would.
typedef void (*MoxFakeVendorErrorFn)(unsigned error);  // moxfake_vendor_length_query_error
// Whether the returned texts fill the whole buffer without a NUL and report their full length,
// as a faulty driver would.
typedef void (*MoxFakeVendorSwitchFn)(bool on);  // moxfake_vendor_unterminated
}
