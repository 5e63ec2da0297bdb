// Reading "moxtraceconfig.json" and the library's run state that lives beside it.
#include "TraceConfig.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <json/json.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostLib.h"
#include "OSFuncs.h"
#include "LayerHooks.h"
#include "TraceRecordManager.h"

namespace {

// Files larger than this are not configuration files; reading them would only waste memory.
constexpr long kMaxConfigFileSize = 16 * 1024 * 1024;

// The list is appended to m_disableExtensionList as it stands, so it uses the same ';' separator.
const char kBinaryFormatExtensions[] =
    "GL_QEL_shader_binary;GL_ARM_mali_shader_binary;GL_DMP_shader_binary;GL_FJ_shader_binary_GCCSO;"
    "GL_VIV_shader_binary;";

// The configuration is built once per process id. The fast path (getData, inline) is one
// acquire load of CTraceConfig::s_published; the builder's own nested calls (output-name
// expansion, opening the trace file, host paths) get the configuration being built; other
// threads wait for it.
std::atomic<uint64_t> s_builder{0};
pthread_mutex_t s_buildMutex = PTHREAD_MUTEX_INITIALIZER;
// A forked child inherits both this flag and the registered handler, so resetAfterFork leaves the
// flag alone; clearing it would register the handler a second time.
std::atomic<bool> s_atforkRegistered{false};

// Runs in the child. Unpublishing the configuration makes the child's first getData build its own,
// with its own process id in the output name, instead of going on with the parent's.
void resetAfterFork() {
  // Only the forking thread exists in the child: a lock held by another thread is gone with it.
  pthread_mutex_init(&s_buildMutex, nullptr);
  // A fork in the middle of a build would otherwise leave the id of one of the parent's threads
  // here.
  s_builder.store(0, std::memory_order_relaxed);
  CTraceConfig::s_published.store(nullptr, std::memory_order_release);
}

// Keeps the exported copy of the inline getMode in the library.
__attribute__((used)) CTraceConfig::EMode (*const s_exportedGetMode)() = &CTraceConfig::getMode;

}  // namespace

// The default name goes through setFilename too, so its placeholders are expanded even when no
// OutputFilename key is read. The temporary Data that buildData assigns repeats this, which gives
// a forked child its own process id.
CTraceConfig::Data::Data() { setFilename(CMOXTString(mox::kDefaultOutputName)); }

// ---------------------------------------------------------------------------------------------
// Building the configuration

std::atomic<CTraceConfig::Data*> CTraceConfig::s_published{nullptr};

// Double-checked: the published pointer is tested without the mutex and again under it. The result
// is the address of the one static m_data in every case; only its state of completion differs.
CTraceConfig::Data* CTraceConfig::buildData() {
  if (Data* d = s_published.load(std::memory_order_acquire)) return d;

  const uint64_t self = OS::getThreadId();
  // This test has to come before the mutex, which is not recursive: a nested getData from
  // openTraceFile or WriteFileHeader would otherwise wait for its own thread forever. Only this
  // thread can have stored its own id, so a match means it is inside the build below.
  if (s_builder.load(std::memory_order_acquire) == self) return &m_data;

  pthread_mutex_lock(&s_buildMutex);
  // A thread that waited for the mutex while another one built finds the pointer set here and
  // leaves the finished configuration alone.
  if (!s_published.load(std::memory_order_acquire)) {
    if (!s_atforkRegistered.exchange(true)) pthread_atfork(nullptr, nullptr, resetAfterFork);
    // Set before any work on m_data, because the steps below may call getData again while nothing
    // is published yet.
    s_builder.store(self, std::memory_order_release);

    const uint64_t pid = static_cast<uint64_t>(OS::getProcessId());
    // Resets the run state together with the settings: frame counters, footer flag and trace file
    // fields all start over. The host library paths are statics outside Data and keep their
    // values.
    m_data = Data();
    m_data.m_configPid = pid;
    m_data.parseConfig();

    // parseConfig clears this flag for pass-through, for profiling and after a failed network
    // start, so none of these opens a trace file. With network control on, the file is opened but
    // its header is not written here.
    if (m_data.m_savingFileToDisk) {
      if (!openTraceFile()) MoxPrint("ERROR: Failed to open record trace file.");
      if (!m_data.m_networkEnabled && !CTraceRecordManager::Instance()->WriteFileHeader())
        MoxPrint("ERROR: Failed to open trace file.");
    }

    // Before any driver library comes in by path under a standard soname: the standard names
    // that find a wrapper stay the wrapper's, also for a program that opens them only later.
    HoldForwarderNames();

    s_builder.store(0, std::memory_order_release);
    // Comes last: the release store pairs with the acquire load in getData, so a thread that sees
    // the pointer also sees every field written above. Between the two stores other threads still
    // find null and queue on the mutex.
    s_published.store(&m_data, std::memory_order_release);
  }
  pthread_mutex_unlock(&s_buildMutex);
  return &m_data;
}

void CTraceConfig::initialise() { setHostPaths(); }

// Fills only paths that are still empty, so it can be called repeatedly and in either order with
// the parser: a path from the Host section is never replaced by a default.
void CTraceConfig::setHostPaths() {
  if (m_hostlibEGLPath.empty()) m_hostlibEGLPath = mox::kDefaultEglPath;
  if (m_hostlibGLESv1Path.empty()) m_hostlibGLESv1Path = mox::kDefaultGles1Path;
  if (m_hostlibGLESv2Path.empty()) m_hostlibGLESv2Path = mox::kDefaultGles2Path;
  if (m_hostlibCLPath.empty()) m_hostlibCLPath = mox::kDefaultClPath;
}

void CTraceConfig::destroy() {}

// getData is called for its effect alone: the first call builds the configuration, which may set
// the path returned below. The other three path getters depend on it in the same way.
CMOXTString CTraceConfig::getHostlibEGLPath() {
  getData();
  return m_hostlibEGLPath;
}
CMOXTString CTraceConfig::getHostlibGLESv1Path() {
  getData();
  return m_hostlibGLESv1Path;
}
CMOXTString CTraceConfig::getHostlibGLESv2Path() {
  getData();
  return m_hostlibGLESv2Path;
}
CMOXTString CTraceConfig::getHostlibCLPath() {
  getData();
  return m_hostlibCLPath;
}

// Tries the working directory first, then the directory of the library holding this code.
// triedPath receives the last place tried, found or not, for the caller's message. The caller
// closes the returned file; null means both attempts failed.
FILE* CTraceConfig::Data::tryOpenConfigFile(const char* name, CMOXTString& triedPath) {
  FILE* f = fopen(name, "rb");

  char cwd[4096];
  // The working directory serves only the message, since fopen above already resolved the relative
  // name. If getcwd fails, the reported path is just "/" and the name.
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  cwd[sizeof cwd - 1] = '\0';
  triedPath = cwd;
  triedPath += "/";
  triedPath += name;
  if (f) return f;

  Dl_info info;
  // dladdr maps the address of a function in this library to the path the library was loaded from.
  // initialise serves only as such an address and is not called.
  if (dladdr(reinterpret_cast<void*>(&CTraceConfig::initialise), &info) && info.dli_fname) {
    std::string lib(info.dli_fname);
    size_t slash = lib.rfind('/');
    // A library path without a slash names no directory, so the second attempt is skipped.
    // Otherwise slash + 1 keeps the slash: "/data/lib/libx.so" gives "/data/lib/" followed by the
    // file name.
    if (slash != std::string::npos) {
      std::string path = lib.substr(0, slash + 1) + name;
      triedPath = path.c_str();
      f = fopen(path.c_str(), "rb");
    }
  }
  return f;
}

// Works in a fixed order: read the file, fill in host paths, then settle the mode. Pass-through is
// decided first and ends the method; network control comes next, then profiling. A missing file
// ends the process, while an unreadable or malformed one leaves the defaults in force.
void CTraceConfig::Data::parseConfig() {
  m_savingFileToDisk = false;
  CMOXTString tried;
  FILE* f = tryOpenConfigFile(mox::kConfigFileName, tried);
  if (!f) {
    printf("WARNING: %s\n", "Config file not found. Tried: moxtraceconfig.json");
    printf("WARNING: %s\n", "Recording Aborted. Exiting.\n");
    fflush(stdout);
    // exit runs the exit handlers on this thread while the build is still open. A handler that
    // calls getData gets the partly built m_data through the s_builder test instead of blocking on
    // the mutex.
    exit(-1);
  }
  m_savingFileToDisk = true;
  MoxPrint("Config file found: %s", tried.c_str());

  CMOXTString errorText;
  // False means a syntax error only, and the text is printed here. Recording still goes ahead with
  // default settings, because m_savingFileToDisk is already true.
  if (!parseJSONConfig(f, errorText)) {
    fputs(errorText.c_str(), stdout);
    fflush(stdout);
  }
  fclose(f);

  if (m_hostlibEGLPath.empty() || m_hostlibGLESv1Path.empty() || m_hostlibGLESv2Path.empty())
    CTraceConfig::setHostPaths();

  // Overrides whatever the sections asked for. Returning here also means that no server is
  // started, no profiler is created and the extension list is not extended.
  if (m_passThrough) {
    m_mode = kPassThrough;
    m_profilingEnabled = false;
    m_savingFileToDisk = false;
    m_networkEnabled = false;
    m_saveFrameBuffer = false;
    return;
  }

  if (m_networkEnabled) {
    MoxPrint("Network control is enabled");
    CNetworkServer* server = m_networkServer ? m_networkServer : CNetworkServer::Instance();
    // Without its server a network-controlled run has nothing to steer it, so recording is
    // switched off as well; buildData then opens no file. The buffer size was already handed over
    // at the end of parseJSONConfig.
    if (m_savingFileToDisk && !server->InitializeServer()) {
      m_networkEnabled = false;
      m_savingFileToDisk = false;
      MoxPrint("InitServer has failed. Network option isn't available. Recording is disabled.");
    }
  }

  // Follows the network block, which tests m_savingFileToDisk before it is cleared here; network
  // control and profiling can therefore be on together. Recording and profiling cannot: profiling
  // wins.
  if (m_profilingEnabled) {
    m_mode = kProfile;
    if (m_savingFileToDisk) {
      m_savingFileToDisk = false;
      MoxPrint("Profiling is enabled, disabling recording");
    }
    m_recordData = false;
    m_saveFrameBuffer = false;
    m_profiler =
        g_layerHooks.createProfiler(m_functionTimelineLevel, m_softwareCounters, m_renderstateOverride);
  }

  if (m_disableBinaries) {
    // The separator is added only to a non-empty list: "A;B" becomes "A;B;" plus the constant,
    // while an empty list becomes the constant without a leading ';'.
    if (!m_disableExtensionList.empty()) m_disableExtensionList += ";";
    m_disableExtensionList += kBinaryFormatExtensions;
    MoxPrint(
        "MOXTrace has disabled support for shader/program binaries in the API. This can be changed "
        "by setting DisableBinaries to false in the config.");
  }

  // 0xFFFFFFFF is the default and stands for "no override", so a config that gives 4294967295 has
  // the same effect as leaving the key out.
  if (m_uniformBufferOffsetAlignment != 0xFFFFFFFFu)
    MoxPrint("GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT will be overriden to '%i'",
             static_cast<int>(m_uniformBufferOffsetAlignment));
  if (m_shaderStorageBufferOffsetAlignment != 0xFFFFFFFFu)
    MoxPrint("GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT will be overriden to '%i'",
             static_cast<int>(m_shaderStorageBufferOffsetAlignment));
}

// ---------------------------------------------------------------------------------------------
// Applying one section. Every reader leaves the field alone when the key is absent, and refuses
// a value the JSON conversions cannot turn into the field's type with one line naming the key.

namespace {

// Typed access to one JSON object, with its dotted path kept for messages such as
// 'name.Tracing.StartFrame'. A reader returns true only when it has written the field, which
// callers use to tell a given value from a kept one.
class SectionReader {
 public:
  SectionReader(const Json::Value& object, std::string path) : m_object(object), m_path(std::move(path)) {}

  // The value must be an object, which holds for both sources: parseJSONConfig checks each section
  // and sub checks each nested value. A lookup through find adds no member for an absent key.
  const Json::Value* find(const char* key) const {
    return m_object.find(key, key + strlen(key));
  }

  // Returns false every time, so that a reader can report and refuse a value in one return
  // statement.
  bool wrongType(const char* key, const char* expected) const {
    MoxPrint("Warning: Ignoring config key '%s.%s': expected %s", m_path.c_str(), key, expected);
    return false;
  }

  // Numbers convert as well as true and false: 0 reads as false, 1 as true. A string such as
  // "true" is refused, and a JSON null reads as false.
  bool readBool(const char* key, bool& field) const {
    const Json::Value* v = find(key);
    if (!v) return false;
    if (!v->isConvertibleTo(Json::booleanValue)) return wrongType(key, "a boolean");
    field = v->asBool();
    return true;
  }

  // The conversion check is also the range check: -1 and 4294967296 are refused and leave the
  // field as it was. A fraction in range is cut, so 2.7 reads as 2.
  bool readUInt(const char* key, uint32_t& field) const {
    const Json::Value* v = find(key);
    if (!v) return false;
    if (!v->isConvertibleTo(Json::uintValue)) return wrongType(key, "an unsigned integer");
    field = v->asUInt();
    return true;
  }

  bool readInt(const char* key, int32_t& field) const {
    const Json::Value* v = find(key);
    if (!v) return false;
    if (!v->isConvertibleTo(Json::intValue)) return wrongType(key, "an integer");
    field = v->asInt();
    return true;
  }

  // Numbers and booleans are taken in their text form, so 3 reads as "3". A JSON null gives an
  // empty string, which does replace the field.
  bool readString(const char* key, CMOXTString& field) const {
    const Json::Value* v = find(key);
    if (!v) return false;
    if (!v->isConvertibleTo(Json::stringValue)) return wrongType(key, "a string");
    std::string s = v->asString();
    field.assign(s.c_str(), s.size());
    return true;
  }

  // A present, non-empty sub-object; a sub-key holding something else is reported and skipped.
  bool sub(const char* key, const Json::Value*& out) const {
    const Json::Value* v = find(key);
    // The emptiness test comes first, so null, {} and [] are passed over silently; a number, a
    // string or a filled array gets the warning. out is written only on success.
    if (!v || v->empty()) return false;
    if (!v->isObject()) return wrongType(key, "an object");
    out = v;
    return true;
  }

  const std::string& path() const { return m_path; }

 private:
  // A reference, not a copy: the reader must not outlive the parsed root that owns the value.
  const Json::Value& m_object;
  std::string m_path;
};

// Applies one section on top of what d already holds. With several matching sections, a later one
// changes only the keys it contains.
void applySection(CTraceConfig::Data& d, const std::string& name, const Json::Value& section) {
  SectionReader top(section, name);
  // The key is the inverse of the stored flag, so the current state is turned round, offered as
  // the default and turned back. A section without "Enabled" thus keeps a pass-through set by an
  // earlier section.
  bool enabled = !d.m_passThrough;
  top.readBool("Enabled", enabled);
  d.m_passThrough = !enabled;

  const Json::Value* obj = nullptr;
  if (top.sub("Host", obj)) {
    SectionReader r(*obj, name + ".Host");
    r.readString("EglLibraryPath", CTraceConfig::m_hostlibEGLPath);
    r.readString("Es1LibraryPath", CTraceConfig::m_hostlibGLESv1Path);
    r.readString("Es2LibraryPath", CTraceConfig::m_hostlibGLESv2Path);
    r.readString("ClLibraryPath", CTraceConfig::m_hostlibCLPath);
  }
  if (top.sub("Debug", obj)) {
    SectionReader r(*obj, name + ".Debug");
    r.readInt("Level", d.m_debugLevel);
  }
  if (top.sub("Tracing", obj)) {
    SectionReader r(*obj, name + ".Tracing");
    CMOXTString output;
    // Goes through setFilename, not straight into the field, so that the placeholders are
    // expanded.
    if (r.readString("OutputFilename", output)) d.setFilename(output);
    r.readBool("UseCompression", d.m_useCompression);
    r.readBool("RecordUnknownExtensionCalls", d.m_recordUnknownExtensionCalls);
    r.readBool("RecordData", d.m_recordData);
    r.readBool("SaveFrameBuffer", d.m_saveFrameBuffer);
    r.readUInt("StartFrame", d.m_startFrame);
    r.readUInt("EndFrame", d.m_endFrame);
    r.readBool("ExitOnLastFrame", d.m_exitOnLastFrame);
    r.readBool("AppendTraceVersion", d.m_appendTraceVersion);
    r.readBool("DisableBinaries", d.m_disableBinaries);
    r.readUInt("UniformBufferOffsetAlignment", d.m_uniformBufferOffsetAlignment);
    r.readUInt("ShaderStorageBufferOffsetAlignment", d.m_shaderStorageBufferOffsetAlignment);
    // Read into a plain integer first, so that the range is checked before the cast to the enum. 4
    // would be RCB_IMAGE_DUMP, which the config cannot select: it is reported and becomes 0,
    // RCB_NEVER.
    uint32_t frequency = d.m_recordClientBuffers;
    if (r.readUInt("ClientBufferRecordFrequency", frequency)) {
      if (frequency > 3) {
        MoxPrint("Unrecognised ClientBufferRecordFrequency value. Disabling client buffer recording");
        frequency = 0;
      }
      d.m_recordClientBuffers = static_cast<CTraceConfig::RecordClientBuffer>(frequency);
    }
  }
  if (top.sub("Network", obj)) {
    SectionReader r(*obj, name + ".Network");
    r.readBool("Enabled", d.m_networkEnabled);
    r.readInt("BufferSize", d.m_networkBufferSize);
    r.readBool("Wait", d.m_networkWait);
  }
  if (top.sub("Profiling", obj)) {
    SectionReader r(*obj, name + ".Profiling");
    r.readBool("Enabled", d.m_profilingEnabled);
    r.readInt("SwapInterval", d.m_swapInterval);
    r.readUInt("FunctionTimelineLevel", d.m_functionTimelineLevel);
    r.readBool("SoftwareCounters", d.m_softwareCounters);
    r.readBool("RenderstateOverride", d.m_renderstateOverride);
    const Json::Value* ov = nullptr;
    // These switches are only stored here. Their accessors report them as on only while profiling
    // and RenderstateOverride are on too.
    if (r.sub("Overrides", ov)) {
      SectionReader o(*ov, name + ".Profiling.Overrides");
      o.readBool("ForceViewport", d.m_forceViewport);
      o.readBool("DisableBlending", d.m_disableBlending);
      o.readBool("Force2x2Textures", d.m_force2x2Textures);
      o.readBool("ForceFlatColourFrag", d.m_forceFlatColourFrag);
      o.readBool("DisableStencilTest", d.m_disableStencilTest);
      o.readBool("DisableDepthTest", d.m_disableDepthTest);
      o.readBool("DisableScissorTest", d.m_disableScissorTest);
      o.readBool("DisableDrawCalls", d.m_disableDrawCalls);
      o.readBool("DisableFlushNFinish", d.m_disableFlushNFinish);
      o.readBool("DisableTextureModifications", d.m_disableTextureModifications);
      o.readBool("DisableTextureFiltering", d.m_disableTextureFiltering);
      o.readBool("DisableAlphaTest", d.m_disableAlphaTest);
      o.readBool("DisableFBAccess", d.m_disableFBAccess);
      int32_t culling = d.m_cullingMode;
      if (o.readInt("CullingMode", culling)) {
        // The unsigned cast lets one comparison reject both ends: -1 turns into 4294967295, which
        // is greater than 3, and ends up as 0.
        if (static_cast<uint32_t>(culling) > 3) {
          MoxPrint("Warning: CullingMode '%i' is unrecognised", culling);
          culling = 0;
        }
        d.m_cullingMode = culling;
      }
    }
  }
  if (top.sub("Internal", obj)) {
    SectionReader r(*obj, name + ".Internal");
    r.readString("EGLVendor", d.m_eglVendor);
    r.readString("EGLVersion", d.m_eglVersion);
    r.readString("EGLExtensions", d.m_eglExtensions);
    r.readString("ES1Vendor", d.m_es1Vendor);
    r.readString("ES1Renderer", d.m_es1Renderer);
    r.readString("ES1Version", d.m_es1Version);
    r.readString("ES1Extensions", d.m_es1Extensions);
    r.readString("ES2Vendor", d.m_es2Vendor);
    r.readString("ES2Renderer", d.m_es2Renderer);
    r.readString("ES2Version", d.m_es2Version);
    r.readString("ES2Extensions", d.m_es2Extensions);
    r.readString("ES3Vendor", d.m_es3Vendor);
    r.readString("ES3Renderer", d.m_es3Renderer);
    r.readString("ES3Version", d.m_es3Version);
    r.readString("ES3Extensions", d.m_es3Extensions);
    r.readBool("DisableBlobCache", d.m_disableBlobCache);
    r.readString("DisableExtensionList", d.m_disableExtensionList);
  }
}

// Reads the file as one string. On false, problem holds the reason and out must not be used; an
// empty file succeeds with an empty string. The file stays open for the caller.
bool readWholeFile(FILE* f, std::string& out, CMOXTString& problem) {
  if (fseek(f, 0, SEEK_END) != 0) {
    problem = "the file cannot be read";
    return false;
  }
  long size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    problem = "the file cannot be read";
    return false;
  }
  // Checked before the resize, so an oversized file costs no memory. The limit is 16777216 bytes,
  // and a file of exactly that size is still read.
  if (size > kMaxConfigFileSize) {
    problem.format("the file is too large (%ld bytes, at most %ld)", size, kMaxConfigFileSize);
    return false;
  }
  out.resize(static_cast<size_t>(size));
  if (size > 0 && fread(&out[0], 1, out.size(), f) != out.size()) {
    problem = "the file cannot be read";
    return false;
  }
  // JSON text has no zero bytes, whereas binary files and plain text stored as UTF-16 normally do.
  if (out.find('\0') != std::string::npos) {
    problem = "the file holds binary data";
    return false;
  }
  return true;
}

}  // namespace

// Returns false only when the text does not parse, with the reason appended to errorText. Other
// problems are printed here and return true, leaving the defaults or whatever was applied before
// the problem arose.
bool CTraceConfig::Data::parseJSONConfig(FILE* file, CMOXTString& errorText) {
  std::string text;
  CMOXTString problem;
  if (!readWholeFile(file, text, problem)) {
    MoxPrint("Warning: Ignoring the configuration file: %s. Using default settings.", problem.c_str());
    return true;
  }

  // jsoncpp reports some failures by throwing (its nesting limit, conversions): none may escape.
  try {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(text.data(), text.data() + text.size(), root, true)) {
      errorText += MOXTStringFromFormattedStr("Failed to parse configuration: %s\n",
                                              reader.getFormattedErrorMessages().c_str());
      return false;
    }
    if (!root.isObject()) {
      MoxPrint("Warning: Ignoring the configuration file: its top level is not an object. Using default settings.");
      return true;
    }

    const std::string process = OS::getProcessName();
    std::vector<std::string> matching;
    // jsoncpp returns member names sorted, not in file order. '*' sorts before letters, digits and
    // '.', so "*", "com.*" and "com.demo" apply in this order for the process com.demo, and the
    // most specific section has the last word.
    for (const std::string& pattern : root.getMemberNames()) {
      size_t star = pattern.find('*');
      if (star == std::string::npos) {
        if (pattern == process) matching.push_back(pattern);
        continue;
      }
      // Only the first asterisk is looked at, and it must be the last character: "com.*" passes,
      // while "*.demo" and "a*b*" are reported and skipped.
      if (star != pattern.size() - 1) {
        MoxPrint("Ignoring config pattern due to misplaced asterisk: %s", pattern.c_str());
        continue;
      }
      // Compares the characters before the asterisk. For "com.*" these are the first four, so
      // com.demo matches and com does not; for "*" there are none, so every process matches.
      if (process.compare(0, star, pattern, 0, star) == 0 && process.size() >= star) matching.push_back(pattern);
    }

    if (matching.empty()) {
      MoxPrint("Warning: No matching config settings found for the current process. Using default settings.");
    } else {
      for (const std::string& name : matching) {
        MoxPrint("Reading config section: %s", name.c_str());
        const Json::Value& section = root[name];
        if (!section.isObject()) {
          MoxPrint("Warning: Ignoring config section '%s': expected an object", name.c_str());
          continue;
        }
        applySection(*this, name, section);
      }
    }
  } catch (const std::exception& e) {
    // Sections applied before the exception keep their effect, and the network step below still
    // runs.
    MoxPrint("Warning: Ignoring the rest of the configuration file: %s", e.what());
  }

  // Waits until all sections are applied, so the buffer size is the final one whichever section
  // set it. It also has to precede InitializeServer, which parseConfig calls afterwards.
  if (m_networkEnabled) {
    m_networkServer = CNetworkServer::Instance();
    m_networkServer->SetBufferSize(m_networkBufferSize);
  }
  return true;
}

// Stores the name with its placeholders expanded once, at the time of the call. With process
// com.demo and id 1234, "%pname_%pid.trc" becomes "com.demo_1234.trc". An empty name is stored as
// it is.
void CTraceConfig::Data::setFilename(const CMOXTString& name) {
  m_outputFilename = name;
  if (m_outputFilename.empty()) return;

  CMOXTString pid;
  pid.format("%llu", static_cast<unsigned long long>(OS::getProcessId()));
  m_outputFilename.substitute("%pid", pid.c_str(), true);

  CMOXTString processName(OS::getProcessName().c_str());
  if (processName.empty()) {
    MoxPrint("Warning: We failed to get current process name");
    // By now %pid has been replaced, but %pname stays in the name literally.
    return;
  }
  CMOXTString base = MOXTStringGetFileName(processName);
  // Android process names can hold a colon, as in com.demo:remote, and some file systems do not
  // accept one in a file name.
  base.substitute(':', '_', true);
  m_outputFilename.substitute("%pname", base.c_str(), true);
}

CMOXTString CTraceConfig::getTraceFilename() { return getData()->m_outputFilename; }
// If this is the first use of the configuration, getData builds it first, and a recording run then
// calls openTraceFile before the new name is stored.
void CTraceConfig::setTraceFilename(const CMOXTString& name) { getData()->setFilename(name); }

// ---------------------------------------------------------------------------------------------
// Accessors

bool CTraceConfig::getRecordData() { return getData()->m_recordData; }
// Like the other setters, this changes the live configuration only. A rebuild after close or a
// fork assigns a fresh Data and reads the file again, so the value is lost.
void CTraceConfig::setRecordData(bool v) { getData()->m_recordData = v; }
uint32_t CTraceConfig::getStartFrame() { return getData()->m_startFrame; }
void CTraceConfig::setStartFrame(uint32_t v) { getData()->m_startFrame = v; }
uint32_t CTraceConfig::getEndFrame() { return getData()->m_endFrame; }
void CTraceConfig::setEndFrame(uint32_t v) { getData()->m_endFrame = v; }
bool CTraceConfig::isCompressionEnabled() { return getData()->m_useCompression; }
void CTraceConfig::setUseCompression(bool v) { getData()->m_useCompression = v; }
bool CTraceConfig::isDisableBinaries() { return getData()->m_disableBinaries; }
void CTraceConfig::setDisableBinaries(bool v) { getData()->m_disableBinaries = v; }
bool CTraceConfig::getSaveFramebuffer() { return getData()->m_saveFrameBuffer; }
void CTraceConfig::setSaveFramebuffer(bool v) { getData()->m_saveFrameBuffer = v; }
void CTraceConfig::setRecordClientBuffers(RecordClientBuffer v) { getData()->m_recordClientBuffers = v; }
// Combines a process-wide switch with a per-thread one: a thread writing a snapshot gets false
// while other threads still get the stored value.
bool CTraceConfig::getHostCalling() { return getData()->m_hostCalling && !isSnapshotThread(); }
void CTraceConfig::setHostCalling(bool v) { getData()->m_hostCalling = v; }
bool CTraceConfig::getRecordUnknownExtensionCalls() { return getData()->m_recordUnknownExtensionCalls; }
int32_t CTraceConfig::getSwapInterval() { return getData()->m_swapInterval; }
bool CTraceConfig::isNetworkEnabled() { return getData()->m_networkEnabled; }
bool CTraceConfig::isSendingOverNetwork() { return getData()->m_sendingOverNetwork; }
bool CTraceConfig::getSendOverNetwork() { return getData()->m_sendingOverNetwork; }
bool CTraceConfig::isSavingFileToDisk() { return getData()->m_savingFileToDisk; }
int32_t CTraceConfig::getDebugLevel() { return getData()->m_debugLevel; }

// An override counts only when its own key, profiling and RenderstateOverride are all on.
// DisableBlending set to true in a recording run therefore still reports false. Pass-through
// clears m_profilingEnabled and so turns all of these off.
#define MOX_OVERRIDE_ACCESSOR(accessor, field)                            \
  bool CTraceConfig::accessor() {                                         \
    Data* d = getData();                                                  \
    return d->field && d->m_profilingEnabled && d->m_renderstateOverride; \
  }
MOX_OVERRIDE_ACCESSOR(isForceViewportEnabled, m_forceViewport)
MOX_OVERRIDE_ACCESSOR(isDisableBlendingEnabled, m_disableBlending)
MOX_OVERRIDE_ACCESSOR(isForce2x2TexturesEnabled, m_force2x2Textures)
MOX_OVERRIDE_ACCESSOR(isForceFlatColourFragEnabled, m_forceFlatColourFrag)
MOX_OVERRIDE_ACCESSOR(isDisableStencilTestEnabled, m_disableStencilTest)
MOX_OVERRIDE_ACCESSOR(isDisableDepthTestEnabled, m_disableDepthTest)
MOX_OVERRIDE_ACCESSOR(isDisableScissorTestEnabled, m_disableScissorTest)
MOX_OVERRIDE_ACCESSOR(isDisableDrawCallsEnabled, m_disableDrawCalls)
MOX_OVERRIDE_ACCESSOR(isDisableFlushNFinishEnabled, m_disableFlushNFinish)
MOX_OVERRIDE_ACCESSOR(isDisableTextureModificationsEnabled, m_disableTextureModifications)
MOX_OVERRIDE_ACCESSOR(isDisableTextureFilteringEnabled, m_disableTextureFiltering)
MOX_OVERRIDE_ACCESSOR(isDisableAlphaTestEnabled, m_disableAlphaTest)
MOX_OVERRIDE_ACCESSOR(isDisableFBAccessEnabled, m_disableFBAccess)
#undef MOX_OVERRIDE_ACCESSOR

int32_t CTraceConfig::getCullingMode() { return getData()->m_cullingMode; }
uint32_t CTraceConfig::getTimelineOutputLevel() { return getData()->m_functionTimelineLevel; }
bool CTraceConfig::getSoftwareCounters() { return getData()->m_softwareCounters; }
bool CTraceConfig::getRenderStateOverride() { return getData()->m_renderstateOverride; }

// Calls getData first, so closing an unbuilt configuration builds it. The server pointer is tested
// as well as the flag before use. The trace file is not closed here.
void CTraceConfig::close() {
  Data* d = getData();
  if (d->m_networkEnabled && d->m_networkServer) d->m_networkServer->Close();
  d->m_configPid = 0;
  // The next getData() rebuilds the configuration.
  s_published.store(nullptr, std::memory_order_release);
}
