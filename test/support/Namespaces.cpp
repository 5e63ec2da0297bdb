/*
 * Gives a test process or a child its own view of mounts, network, host name and shared memory.
 * makePlan turns the requested layout into strings and flags, and enter applies them step by step,
 * each step building on the ones before. runChildInNamespaces does this in the forked child just
 * before exec, while enterNamespaces changes the calling process itself. Failures share one text
 * form and a reserved exit code, by which namespaceFailure tells them from a failure of the
 * program that was run.
 */
#include "Namespaces.h"

#include <arpa/inet.h>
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

// namespaceFailure searches the child's standard error for this text, so each report has to begin
// with it.
const char kPrefix[] = "namespace: ";

// What could not be made: "namespace: <what> <path>: <reason>". Filled without allocating, as the
// forked child may only make system calls.
struct SFailure {
  const char* what = nullptr;
  const char* path = nullptr;
  int error = 0;
};

// Returns false so that a caller can record and fail in one expression. errno is read first,
// before anything else can change it.
bool failed(SFailure& failure, const char* what, const std::string& path) {
  failure.error = errno;
  failure.what = what;
  failure.path = path.c_str();
  return false;
}

// Async-signal-safe report from the forked child.
[[noreturn]] void exitWith(const SFailure& failure) {
  // The closing newline matters: namespaceFailure takes the text from the prefix up to it.
  const char* parts[] = {kPrefix, failure.what, " ", failure.path, ": ", strerror(failure.error), "\n"};
  for (const char* part : parts) {
    if (write(2, part, strlen(part)) < 0) break;
  }
  _exit(kNamespaceFailureExit);
}

// The folders to make, outermost first, so that `path` exists.
void addFoldersOf(const std::string& path, std::vector<std::string>& folders) {
  // The search starts at 1 to skip the root. "/a/b/c" gives "/a", "/a/b" and, from the line after
  // the loop, "/a/b/c" itself.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    folders.push_back(path.substr(0, slash));
  folders.push_back(path);
}

// What enter needs, worked out before the fork, so that the child finds its strings and flags
// ready.
struct SPlan {
  bool asUser = false;  // not root: a user namespace first, mapping the user to root in it
  std::string uidMap, gidMap;
  // A mount namespace is made in each case; makePlan adds the flags for network and host name when
  // the layout asks for them.
  int flags = CLONE_NEWNS;
  NamespaceLayout::Shm shm = NamespaceLayout::Shm::machine;
  bool network = false;
  std::string hostName;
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
  struct SSmall {
    std::string target, options;
  };
  std::vector<SSmall> smallFileSystems;
};

bool makeFolder(const std::string& path, SFailure& failure) {
  // An existing entry counts as success. failed is reached only when mkdir fails for another
  // reason, with errno still set by it.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST || failed(failure, "cannot make", path);
}

bool writeFile(const char* path, const std::string& text, SFailure& failure) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  // The text goes out in a single write because the kernel takes an id map in one write only; a
  // short write counts as failure.
  const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  // Recorded before close, which could overwrite errno.
  if (!ok) failed(failure, "cannot write", path);
  if (fd >= 0) close(fd);
  return ok;
}

const std::string kLoopback = "lo";
const std::string kShm = "/dev/shm";

// Loopback up, and the limited broadcast address routed to it.
bool bringUpLoopback(SFailure& failure) {
  // The socket carries no traffic; it is just the handle through which interface and route
  // requests are made.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(failure, "cannot open a socket in", "the network namespace");
  ifreq request{};
  memcpy(request.ifr_name, kLoopback.c_str(), kLoopback.size() + 1);
  // The current flags are read first so that setting IFF_UP keeps the others.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = short(request.ifr_flags | IFF_UP);
  ok = (ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0) || failed(failure, "cannot bring up", kLoopback);
  if (ok) {
    rtentry route{};
    sockaddr_in all{};
    all.sin_family = AF_INET;
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    memcpy(&route.rt_dst, &all, sizeof all);
    memcpy(&route.rt_genmask, &all, sizeof all);
    route.rt_flags = RTF_UP | RTF_HOST;
    route.rt_dev = const_cast<char*>(kLoopback.c_str());
    ok = ioctl(fd, SIOCADDRT, &route) == 0 || failed(failure, "cannot route 255.255.255.255 to", kLoopback);
  }
  close(fd);
  return ok;
}

// Enters the namespaces: system calls on strings made beforehand only.
bool enter(const SPlan& plan, SFailure& failure) {
  // The user namespace has to come first: being root inside it is what permits an ordinary user
  // the unshare, mounts and network set-up that follow.
  if (plan.asUser) {
    if (unshare(CLONE_NEWUSER) != 0) return failed(failure, "cannot make a user namespace (needs root or unprivileged user namespaces) for", "the test");
    // The order is fixed by the kernel: without privileges outside, gid_map can be written only
    // after setgroups has been denied.
    if (!writeFile("/proc/self/setgroups", "deny", failure) || !writeFile("/proc/self/uid_map", plan.uidMap, failure) ||
        !writeFile("/proc/self/gid_map", plan.gidMap, failure))
      return false;
  }
  if (unshare(plan.flags) != 0) return failed(failure, "cannot make the namespaces (needs CAP_SYS_ADMIN) for", "the test");
  // A new mount namespace may still share mount events with the old one. Making the whole tree
  // private, before the first mount below, keeps those mounts from spreading to the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed(failure, "cannot make private", "/");
  if (!plan.hostName.empty() && sethostname(plan.hostName.c_str(), plan.hostName.size()) != 0)
    return failed(failure, "cannot set the host name", plan.hostName);
  // A new network namespace starts with its loopback interface down.
  if (plan.network && !bringUpLoopback(failure)) return false;
  if (plan.shm != NamespaceLayout::Shm::machine) {
    const unsigned long flags = plan.shm == NamespaceLayout::Shm::readOnly ? MS_RDONLY : 0;
    if (mount("mox-ns", kShm.c_str(), "tmpfs", flags | MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      return failed(failure, "cannot mount a tmpfs on", kShm);
  }
  if (!plan.overlays.empty()) {
    // The tmpfs has to be in place before the layer folders are made, so that they and whatever is
    // written to the overlays live in memory and vanish with the namespace.
    if (mount("mox-ns", plan.scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) return failed(failure, "cannot mount a tmpfs on", plan.scratch);
    for (const SPlan::SOverlay& o : plan.overlays) {
      // mkdir makes one level at a time: the numbered layer folder, then upper and work inside it.
      // Overlayfs wants those two on the same file system, here the scratch tmpfs.
      if (!makeFolder(o.upper.substr(0, o.upper.rfind('/')), failure) || !makeFolder(o.upper, failure) ||
          !makeFolder(o.work, failure))
        return false;
      if (mount("mox-ns", o.target.c_str(), "overlay", 0, o.options.c_str()) != 0) return failed(failure, "cannot overlay", o.target);
    }
  }
  // These come after the overlays, so one can be mounted on a folder inside an overlaid tree.
  for (const SPlan::SSmall& small : plan.smallFileSystems) {
    if (mount("mox-ns", small.target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, small.options.c_str()) != 0)
      return failed(failure, "cannot mount a small tmpfs on", small.target);
  }
  // Binds come last, so their paths are looked up in the tree as the earlier mounts left it: a
  // target inside an overlay is created in its upper layer, not in the real folder.
  for (const SPlan::SBind& b : plan.binds) {
    // The last entry of folders is the target itself. For a file it is left out here and made
    // below as an empty file, because a file can only be bound over a file.
    const size_t folders = b.file ? b.folders.size() - 1 : b.folders.size();
    for (size_t i = 0; i < folders; ++i) {
      if (!makeFolder(b.folders[i], failure)) return false;
    }
    if (b.file && access(b.target.c_str(), F_OK) != 0) {
      const int fd = open(b.target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return failed(failure, "cannot make", b.target);
      close(fd);
    }
    // MS_REC brings along whatever is mounted beneath the source.
    if (mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return failed(failure, "cannot bind over", b.target);
  }
  return true;
}

// Everything but the overlays' scratch folder.
SPlan makePlan(const NamespaceLayout& layout) {
  SPlan plan;
  plan.asUser = geteuid() != 0;
  // The fields are first id inside, first id outside, and count. For user 1000 this is "0 1000 1",
  // which makes that user root inside and maps no one else. enter uses the maps only when asUser
  // is set.
  plan.uidMap = "0 " + std::to_string(geteuid()) + " 1";
  plan.gidMap = "0 " + std::to_string(getegid()) + " 1";
  plan.shm = layout.shm;
  plan.network = layout.network;
  plan.hostName = layout.hostName;
  if (layout.network) plan.flags |= CLONE_NEWNET;
  if (!layout.hostName.empty()) plan.flags |= CLONE_NEWUTS;
  for (const auto& small : layout.smallFileSystems)
    plan.smallFileSystems.push_back({small.first, "size=" + std::to_string(small.second) + ",mode=0777"});
  for (const auto& bind : layout.binds) {
    SPlan::SBind b;
    b.source = bind.first;
    b.target = bind.second;
    struct stat st;
    // A source that cannot be examined is treated as a folder; the bind in enter then reports the
    // error.
    b.file = stat(b.source.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    addFoldersOf(b.target, b.folders);
    plan.binds.push_back(b);
  }
  return plan;
}

}  // namespace

ChildResult runChildInNamespaces(const std::vector<std::string>& argv, const NamespaceLayout& layout, ChildOptions opts) {
  TempDir scratch;
  ChildResult failedRun;
  if (scratch.path().empty()) {
    // Imitates what a child that failed to enter leaves behind, so namespaceFailure recognises
    // this case too.
    failedRun.exited = true;
    failedRun.exitCode = kNamespaceFailureExit;
    failedRun.err = std::string(kPrefix) + "cannot make a temporary folder\n";
    return failedRun;
  }
  SPlan plan = makePlan(layout);
  plan.scratch = scratch.path();
  for (size_t i = 0; i < layout.overlays.size(); ++i) {
    // Each overlay gets its own numbered layer, for example "/0/upper" and "/0/work" under the
    // scratch folder for the first.
    const std::string layer = plan.scratch + "/" + std::to_string(i);
    SPlan::SOverlay o{layout.overlays[i], layer + "/upper", layer + "/work", ""};
    // The target is its own lower layer: the program sees the existing content, while its changes
    // go to the upper folder.
    o.options = "lowerdir=" + o.target + ",upperdir=" + o.upper + ",workdir=" + o.work;
    plan.overlays.push_back(o);
  }
  // The caller's hook is saved before inChild is replaced, and runs after enter, so it already
  // sees the new namespaces.
  std::function<void()> outer = opts.inChild;
  opts.inChild = [plan, outer] {
    SFailure failure;
    if (!enter(plan, failure)) exitWith(failure);
    if (outer) outer();
  };
  // The scratch folder stays empty outside the namespace; TempDir removes it afterwards.
  return runChild(argv, opts);
}

// Returns an empty string on success. There is no way back, so the whole process stays in the
// namespaces. Call it before any thread starts, since the kernel refuses a new user namespace to a
// process with several threads.
std::string enterNamespaces(const NamespaceLayout& layout) {
  // An overlay's scratch tmpfs would stay mounted on a folder of the machine's /tmp.
  if (!layout.overlays.empty()) return std::string(kPrefix) + "overlays need runChildInNamespaces";
  static SPlan plan;  // the failure record points into it
  plan = makePlan(layout);
  SFailure failure;
  if (enter(plan, failure)) return "";
  return std::string(kPrefix) + failure.what + " " + failure.path + ": " + strerror(failure.error);
}

std::string namespaceFailure(const ChildResult& result) {
  // The exit code alone proves nothing, as the program itself may end with the same one; the
  // prefix must be in its standard error as well.
  if (!result.exited || result.exitCode != kNamespaceFailureExit) return "";
  const size_t at = result.err.find(kPrefix);
  if (at == std::string::npos) return "";
  const size_t end = result.err.find('\n', at);
  // Returns the message without its newline, or the rest of the text when no newline follows.
  return result.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace moxtest
