#pragma once

// Writes the OpenCL start record (one per platform with its devices) ahead of the first
// recorded OpenCL call.
void RecordInitialCLData();
