// Configuration of the DRM and dma-buf import fixture (libmox_drm_preload.so), shared by the
// fixture and the tests that write it. The file named by MOX_DRM_PRELOAD_CONFIG holds one
// setting a line:
//   node N DRIVER        /dev/dri/cardN opens, its driver is called DRIVER (repeatable)
//   uid N                what getuid answers
//   row_padding N        bytes added to every dumb buffer row
//   fail_image 1         the dma-buf import fails
//   hide NAME            eglGetProcAddress answers null for eglCreateImageKHR or eglDestroyImageKHR
//   log PATH             where the fixture logs what it was asked
// Without the variable: card0 is a "zorbd" device, getuid answers 0, nothing is logged.
#pragma once

#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>

#define MOX_DRM_PRELOAD_CONFIG_ENV "MOX_DRM_PRELOAD_CONFIG"

struct SDrmPreloadConfig {
  std::map<int, std::string> nodes{{0, "zorbd"}};
  unsigned uid = 0;
  unsigned rowPadding = 0;
  bool failImage = false;
  bool hideCreate = false, hideDestroy = false;
  std::string log;

  std::string text() const {
    std::ostringstream out;
    for (const auto& node : nodes) out << "node " << node.first << " " << node.second << "\n";
    out << "uid " << uid << "\nrow_padding " << rowPadding << "\nfail_image " << (failImage ? 1 : 0) << "\n";
    if (hideCreate) out << "hide eglCreateImageKHR\n";
    if (hideDestroy) out << "hide eglDestroyImageKHR\n";
    if (!log.empty()) out << "log " << log << "\n";
    return out.str();
  }

  // False on a line it does not know; the settings read so far stay.
  bool parse(const std::string& text) {
    nodes.clear();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      if (!(words >> key)) continue;
      if (key == "node") {
        int n = -1;
        std::string driver;
        if (!(words >> n >> driver) || n < 0) return false;
        nodes[n] = driver;
      } else if (key == "uid") {
        if (!(words >> uid)) return false;
      } else if (key == "row_padding") {
        if (!(words >> rowPadding) || rowPadding > 65536) return false;
      } else if (key == "fail_image") {
        int on = 0;
        if (!(words >> on)) return false;
        failImage = on != 0;
      } else if (key == "hide") {
        std::string name;
        words >> name;
        if (name == "eglCreateImageKHR") hideCreate = true;
        else if (name == "eglDestroyImageKHR") hideDestroy = true;
        else return false;
      } else if (key == "log") {
        std::getline(words >> std::ws, log);
      } else {
        return false;
      }
    }
    return true;
  }
};
