// A loaded driver library with its function table (interim: loading arrives with the host tables).
#pragma once

struct SHostLib {
  virtual ~SHostLib() = default;
  void* handle = nullptr;
  bool loadFailed = false;
  bool optional = false;
};
