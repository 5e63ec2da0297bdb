#include "Namespaces.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moxtest {

namespace {

const char kPrefix[] = "namespace: ";

// Async-signal-safe report from the forked child: "namespace: <what> <path>: <reason>".
[[noreturn]] void fail(const char* what, const std::string& path) {
  const int error = errno;
  const char* reason = strerror(error);
  const char* parts[] = {kPrefix, what, " ", path.c_str(), ": ", reason, "\n"};
  for (const char* part : parts) {
    if (write(2, part, strlen(part)) < 0) break;
  }
  _exit(kNamespaceFailureExit);
}

// The folders to make, outermost first, so that `path` exists.
void addFoldersOf(const std::string& path, std::vector<std::string>& folders) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    folders.push_back(path.substr(0, slash));
  folders.push_back(path);
}

// Loopback up and, when asked, a host route for 255.255.255.255 through it. System calls
// only, so that a forked child may run it. Answers the step that failed, or null.
const char* bringUpLoopback(bool broadcast) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "cannot make a socket in";
  ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  memcpy(ifr.ifr_name, "lo", 3);
  const char* failed = nullptr;
  if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
    failed = "cannot read the loopback flags in";
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) failed = "cannot bring loopback up in";
  }
  if (!failed && broadcast) {
    rtentry rt;
    memset(&rt, 0, sizeof rt);
    sockaddr_in all;
    memset(&all, 0, sizeof all);
    all.sin_family = AF_INET;
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    memcpy(&rt.rt_dst, &all, sizeof all);
    memcpy(&rt.rt_genmask, &all, sizeof all);
    rt.rt_flags = RTF_UP | RTF_HOST;
    char device[] = "lo";
    rt.rt_dev = device;
    if (ioctl(s, SIOCADDRT, &rt) != 0) failed = "cannot route broadcast to loopback in";
  }
  close(s);
  return failed;
}

struct SPlan {
  std::string scratch;  // the tmpfs of the namespace (a folder of the test, empty outside)
  struct SOverlay {
    std::string target, upper, work, options;
  };
  std::vector<SOverlay> overlays;
  struct SBind {
    std::string source, target;
    std::vector<std::string> folders;  // made when missing, outermost first
    bool file = false;                 // the source is a file: the target is made as an empty file
  };
  std::vector<SBind> binds;
  bool network = false;
  bool broadcast = false;
};

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot make", path);
}

// Runs in the child between fork and exec: system calls on strings made before the fork only.
void enter(const SPlan& plan) {
  if (plan.network) {
    if (unshare(CLONE_NEWNET) != 0) fail("cannot make a network namespace (needs CAP_SYS_ADMIN) for", "the child");
    if (const char* failed = bringUpLoopback(plan.broadcast)) fail(failed, "the child's network namespace");
  }
  if (unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace (needs CAP_SYS_ADMIN) for", "the child");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make private", "/");
  if (!plan.overlays.empty()) {
    if (mount("mox-ns", plan.scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) fail("cannot mount a tmpfs on", plan.scratch);
    for (const SPlan::SOverlay& o : plan.overlays) {
      makeFolder(o.upper.substr(0, o.upper.rfind('/')));
      makeFolder(o.upper);
      makeFolder(o.work);
      if (mount("mox-ns", o.target.c_str(), "overlay", 0, o.options.c_str()) != 0) fail("cannot overlay", o.target);
    }
  }
  for (const SPlan::SBind& b : plan.binds) {
    const size_t folders = b.file ? b.folders.size() - 1 : b.folders.size();
    for (size_t i = 0; i < folders; ++i) makeFolder(b.folders[i]);
    if (b.file && access(b.target.c_str(), F_OK) != 0) {
      const int fd = open(b.target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) fail("cannot make", b.target);
      close(fd);
    }
    if (mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      fail("cannot bind over", b.target);
  }
}

}  // namespace

ChildResult runChildInNamespaces(const std::vector<std::string>& argv, const NamespaceLayout& layout, ChildOptions opts) {
  TempDir scratch;
  ChildResult failed;
  if (scratch.path().empty()) {
    failed.exited = true;
    failed.exitCode = kNamespaceFailureExit;
    failed.err = std::string(kPrefix) + "cannot make a temporary folder\n";
    return failed;
  }
  SPlan plan;
  plan.scratch = scratch.path();
  plan.network = layout.network;
  plan.broadcast = layout.broadcastToLoopback;
  for (size_t i = 0; i < layout.overlays.size(); ++i) {
    const std::string layer = plan.scratch + "/" + std::to_string(i);
    SPlan::SOverlay o{layout.overlays[i], layer + "/upper", layer + "/work", ""};
    o.options = "lowerdir=" + o.target + ",upperdir=" + o.upper + ",workdir=" + o.work;
    plan.overlays.push_back(o);
  }
  for (const auto& bind : layout.binds) {
    SPlan::SBind b;
    b.source = bind.first;
    b.target = bind.second;
    struct stat st;
    b.file = stat(b.source.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    addFoldersOf(b.target, b.folders);
    plan.binds.push_back(b);
  }
  std::function<void()> outer = opts.inChild;
  opts.inChild = [plan, outer] {
    enter(plan);
    if (outer) outer();
  };
  // The scratch folder stays empty outside the namespace; TempDir removes it afterwards.
  return runChild(argv, opts);
}

std::string namespaceFailure(const ChildResult& result) {
  if (!result.exited || result.exitCode != kNamespaceFailureExit) return "";
  const size_t at = result.err.find(kPrefix);
  if (at == std::string::npos) return "";
  const size_t end = result.err.find('\n', at);
  return result.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string enterNetworkNamespace(bool broadcastToLoopback) {
  if (unshare(CLONE_NEWNET) != 0)
    return std::string(kPrefix) + "cannot make a network namespace (needs CAP_SYS_ADMIN): " + strerror(errno);
  if (const char* failed = bringUpLoopback(broadcastToLoopback))
    return std::string(kPrefix) + failed + " the network namespace: " + strerror(errno);
  return "";
}

}  // namespace moxtest
