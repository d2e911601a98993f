// http_get and signed_publisher through the HTTPS client module
// (platform/http_client_module.h), loaded from beside the executable on the
// first use and kept for the life of the process.

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/code_signature.h"
#include "platform/http_client.h"
#include "platform/http_client_module.h"
#include "platform/posix/program_file_handle.h"

namespace pelora::platform {
namespace {

std::filesystem::path executable_directory() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : executable.parent_path();
}

// The module's handle. Loaded with RTLD_NODELETE: a request still running on
// another thread while the process ends keeps its code mapped after dlclose.
class LoadedModule {
 public:
  LoadedModule() {
    const std::string path = (executable_directory() / kHttpClientModuleFile).string();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
      failure_ = ::dlerror();
      return;
    }
    auto entry = reinterpret_cast<HttpClientModuleEntry>(::dlsym(handle_, kHttpClientModuleEntry));
    if (!entry) {
      failure_ = ::dlerror();
      return;
    }
    module_ = entry();
  }
  ~LoadedModule() {
    if (handle_) ::dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const HttpClientModule* module() const { return module_; }
  const std::string& failure() const { return failure_; }

 private:
  void* handle_ = nullptr;
  const HttpClientModule* module_ = nullptr;
  std::string failure_;
};

const LoadedModule& loaded_module() {
  static const LoadedModule loaded;
  return loaded;
}

}  // namespace

Result<std::unique_ptr<HttpResponse>> http_get(std::string_view url,
                                               const HttpGetOptions& options) {
  const LoadedModule& loaded = loaded_module();
  if (!loaded.module()) {
    return make_error(std::string(url) +
                      ": Network Error: the HTTPS client cannot be loaded: " + loaded.failure());
  }
  return loaded.module()->http_get(url, options);
}

Result<std::string> signed_publisher(const ProgramFile& program) {
  const LoadedModule& loaded = loaded_module();
  if (!loaded.module()) {
    return make_error("the signature check cannot be loaded: " + loaded.failure());
  }
  return loaded.module()->signed_publisher(program.handle().fd.get());
}

}  // namespace pelora::platform
