#include "HostLib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "MOXTraceCore.h"

namespace {

void reportDlopenFailure(const char* path) {
  if (const char* err = dlerror()) MoxError("dlopen failed with error: %s => %s", err, path);
}

}  // namespace

void* OpenLibrary(const char* path) {
  if (!path) return nullptr;
  if (void* h = dlopen(path, RTLD_LAZY | RTLD_GLOBAL)) return h;
  reportDlopenFailure(path);

  // A bare name is also tried in the working directory.
  std::string modified = std::string("./") + path;
  if (modified.size() > 255) return nullptr;
  void* h = dlopen(modified.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (h)
    MoxPrint("dlopen loaded (MOD PATH) %s", modified.c_str());
  else
    reportDlopenFailure(modified.c_str());
  return h;
}

void* GetLibFunction(void* handle, const char* name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

int CloseLibrary(void* handle) { return handle ? dlclose(handle) : 0; }

#define MOX_STRINGIFY2(x) #x
#define MOX_STRINGIFY(x) MOX_STRINGIFY2(x)

namespace {

// Load address of the object holding this library's code (the program itself when the
// library's objects are linked into it).
const void* ownBase() {
  static const void* const s_base = [] {
    Dl_info self{};
    return dladdr(reinterpret_cast<const void*>(&ownBase), &self) ? self.dli_fbase : nullptr;
  }();
  return s_base;
}

// Whether the object loaded at `base` (file `file`) defines the forwarder marker itself; a
// marker found in one of its dependencies does not count.
bool definesForwarderMarker(const char* file, const void* base) {
  if (!file || !*file) return false;
  void* h = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return false;
  bool own = false;
  if (void* marker = dlsym(h, MOX_STRINGIFY(MOX_FORWARDER_MARKER))) {
    Dl_info where{};
    own = dladdr(marker, &where) && where.dli_fbase == base;
  }
  dlclose(h);
  return own;
}

}  // namespace

bool CHostEntryGuard::callsBack(const void* fn) {
  if (!fn) return false;
  Dl_info where{};
  if (!dladdr(fn, &where) || !where.dli_fbase) return false;
  if (where.dli_fbase == m_lastBase) return m_lastVerdict;
  m_lastBase = where.dli_fbase;
  m_lastVerdict = where.dli_fbase == ownBase() || definesForwarderMarker(where.dli_fname, where.dli_fbase);
  return m_lastVerdict;
}

void* CHostEntryGuard::check(void* fn, const char* name) {
  if (!callsBack(fn)) return fn;
  // One message per library: a wrongly named host library would otherwise fill the screen.
  if (std::find(m_reported.begin(), m_reported.end(), m_lastBase) == m_reported.end()) {
    m_reported.push_back(m_lastBase);
    Dl_info where{};
    const char* file = dladdr(fn, &where) && where.dli_fname && *where.dli_fname ? where.dli_fname : "the program";
    MoxError("Refusing host entry %s and every other entry of '%s': that library calls back into MOXTrace, "
             "so each call would recurse for ever. Name the real driver library in the Host section of %s",
             name ? name : "(unnamed)", file, mox::kConfigFileName);
  }
  return nullptr;
}

SHostLib::SHostLib(CMOXTString pathList) {
  HoldForwarderNames();
  MoxPrint("Loading host library '%s'", pathList.c_str());
  const char* list = pathList.c_str();
  const char* end = list + pathList.size();
  for (const char* entry = list; entry <= end && !handle;) {
    const char* sep = static_cast<const char*>(memchr(entry, ';', static_cast<size_t>(end - entry)));
    const char* stop = sep ? sep : end;
    std::string name(entry, stop);
    if (!name.empty()) {
      handle = OpenLibrary(name.c_str());
      // A stray trailing character (a blank, say) is forgiven. An entry of one character is
      // not retried: an empty name would make dlopen hand out the main program.
      if (!handle && name.size() > 1) {
        name.pop_back();
        handle = OpenLibrary(name.c_str());
      }
    }
    entry = stop + 1;
  }
  if (!handle) {
    MoxError("Could not load host library '%s'", pathList.c_str());
    loadFailed = true;
  } else {
    MoxPrint("Host library '%s' loaded", pathList.c_str());
  }
}

SHostLib::SHostLib(EHostStubsOnly) : loadFailed(true) {}

SHostLib::~SHostLib() { CloseLib(); }

void* SHostLib::GetFunction(const char* name) {
  void* fn = entryGuard.check(GetLibFunction(handle, name), name);
  if (fn || optional) return fn;
  loadFailed = true;
  MoxPrint("Error getting function %s", name);
  return nullptr;
}

void SHostLib::CloseLib() {
  if (!handle) return;
  CloseLibrary(handle);
  handle = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Standard names held by their forwarders

namespace {

// The sonames of the standard libraries and the plain names of the default host paths.
const char* const kStandardLibraryNames[] = {"libEGL.so.1",   "libGLESv2.so.2", "libGLESv1_CM.so.1",
                                             "libOpenCL.so.1", "libEGL.so",      "libGLESv2.so",
                                             "libGLES_CM.so",  "libGLESv1_CM.so", "libOpenCL.so"};

// Far above any symbol or string table of a real library; a larger one is not read.
constexpr uint64_t kMaxElfTable = 64u << 20;

bool readAt(int fd, void* out, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// How the dynamic loader takes a file it finds under a name: one built for another machine is
// passed over and the search goes on; anything else that is not a shared object of this
// machine ends the search with an error.
enum class EElfFit { otherMachine, unusable, fits };

EElfFit elfFit(int fd, ElfW(Ehdr)& h) {
  const auto* own = static_cast<const ElfW(Ehdr)*>(ownBase());
  if (!own || !readAt(fd, &h, sizeof h, 0) || memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return EElfFit::unusable;
  if (h.e_ident[EI_CLASS] != own->e_ident[EI_CLASS] || h.e_machine != own->e_machine) return EElfFit::otherMachine;
  if (h.e_ident[EI_DATA] != own->e_ident[EI_DATA] || h.e_type != ET_DYN) return EElfFit::unusable;
  return EElfFit::fits;
}

bool elfDefinesMarker(int fd) {
  ElfW(Ehdr) h;
  if (elfFit(fd, h) != EElfFit::fits || h.e_shentsize != sizeof(ElfW(Shdr)) || h.e_shnum == 0) return false;
  std::vector<ElfW(Shdr)> sections(h.e_shnum);
  if (!readAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), h.e_shoff)) return false;
  static const char kMarker[] = MOX_STRINGIFY(MOX_FORWARDER_MARKER);
  for (const ElfW(Shdr)& table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_entsize != sizeof(ElfW(Sym)) || table.sh_link >= sections.size()) return false;
    const ElfW(Shdr)& strings = sections[table.sh_link];
    if (strings.sh_type != SHT_STRTAB || table.sh_size > kMaxElfTable || strings.sh_size > kMaxElfTable) return false;
    std::vector<ElfW(Sym)> symbols(table.sh_size / sizeof(ElfW(Sym)));
    std::vector<char> names(strings.sh_size + 1, '\0');  // ends in a zero even when the table does not
    if (!readAt(fd, symbols.data(), symbols.size() * sizeof(ElfW(Sym)), table.sh_offset) ||
        !readAt(fd, names.data(), strings.sh_size, strings.sh_offset))
      return false;
    // Defined here and visible: a reference to a marker elsewhere does not make a forwarder.
    for (const ElfW(Sym)& sym : symbols)
      if (sym.st_shndx != SHN_UNDEF && (sym.st_info >> 4) != STB_LOCAL && sym.st_name < strings.sh_size &&
          strcmp(names.data() + sym.st_name, kMarker) == 0)
        return true;
    return false;
  }
  return false;
}

// The folders the loader searches for a name the program opens, in its order: RPATH,
// LD_LIBRARY_PATH, RUNPATH, the system folders (as the loader itself reports them, with its own
// reading of the environment and of $ORIGIN).
std::vector<std::string> programSearchFolders() {
  std::vector<std::string> folders;
  // The loader's own report is a glibc facility; elsewhere no name is held.
#ifdef __GLIBC__
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (!program) return folders;
  Dl_serinfo size;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<std::max_align_t> buffer((size.dls_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
  }
  dlclose(program);
#endif
  return folders;
}

// Whether the loader may take a name from a subfolder chosen by the processor's capabilities
// before the folder itself; which one it takes is its own business.
bool hasCapabilitySubfolders(const std::string& folder) {
  std::vector<std::string> names = {"glibc-hwcaps", "tls", "x86_64", "haswell", "xeon_phi", "avx512_1", "i686"};
  if (const auto* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM))) names.emplace_back(platform);
  struct stat st;
  for (const std::string& name : names)
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return false;
}

}  // namespace

std::string LoaderFileFor(const char* name) {
  if (!name || !*name || strchr(name, '/')) return "";
  for (const std::string& folder : programSearchFolders()) {
    if (hasCapabilitySubfolders(folder)) return "";
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ElfW(Ehdr) h;
    const EElfFit fit = elfFit(fd, h);
    close(fd);
    if (fit == EElfFit::otherMachine) continue;
    return fit == EElfFit::fits ? path : "";
  }
  return "";
}

bool FileDefinesForwarderMarker(const char* path) {
  if (!path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool marked = elfDefinesMarker(fd);
  close(fd);
  return marked;
}

void HoldForwarderNames() {
  static std::atomic<bool> s_done{false};
  static std::atomic<uint64_t> s_holder{0};
  static pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
  if (s_done.load(std::memory_order_acquire)) return;
  // A forwarder opened below that calls back into the library on this thread finds the work
  // under way.
  const uint64_t self = OS::getThreadId();
  if (s_holder.load(std::memory_order_acquire) == self) return;
  pthread_mutex_lock(&s_mutex);
  if (!s_done.load(std::memory_order_acquire)) {
    s_holder.store(self, std::memory_order_release);
    for (const char* name : kStandardLibraryNames) {
      // Already in the process (linked by the program, or opened by it): the name reaches that
      // object whatever is loaded later.
      if (void* loaded = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(loaded);
        continue;
      }
      const std::string file = LoaderFileFor(name);
      if (file.empty() || !FileDefinesForwarderMarker(file.c_str())) continue;
      // Local, so that its names bind nothing that is loaded later; never closed, so that the
      // name stays taken.
      if (dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL))
        MoxLog(1, "Forwarder '%s' keeps the name '%s'", file.c_str(), name);
      else
        reportDlopenFailure(file.c_str());
    }
    s_holder.store(0, std::memory_order_release);
    s_done.store(true, std::memory_order_release);
  }
  pthread_mutex_unlock(&s_mutex);
}
