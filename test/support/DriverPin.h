// The pin that keeps the driver's libraries mapped in a test process (DriverPin.cpp). Every
// test program and probe of the test tree links it; nothing needs to call it.
#pragma once

namespace moxtest {

// True for a path whose file is one of the driver's libraries (Mesa, LLVM, PoCL, the OpenCL
// loader) or the stand-in driver of test/fakes.
bool isDriverLibrary(const char* path);

// False when MOX_TEST_UNPINNED=1.
bool driverPinEnabled();

// Marks every loaded driver library RTLD_NODELETE; runs before every dlclose of the process.
void pinDriverLibraries();

}  // namespace moxtest
