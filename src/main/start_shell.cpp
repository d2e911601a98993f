#include "main/start_shell.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "config/endpoints.h"
#include "main/dispatch_command.h"
#include "main/main_window_hooks.h"
#include "platform/framework/app.h"
#include "platform/runtime/memory_policy.h"
#include "platform/posix/os_error.h"
#include "platform/single_instance.h"

namespace pelora::shell {
namespace {

constexpr int start_up_failed = 101;
// The compiled-in data is parsed on a thread of its own whose stack does not
// depend on the platform's default for the main thread.
constexpr std::size_t configuration_stack_size = 0x800000;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(start_up_failed);
}

// Everything the configuration thread owns while it runs.
struct ConfigurationJob {
  ContextBuilder build;
  config::EmbeddedAssetTable assets;
  std::optional<platform::Result<config::StartupContext>> context;
};

void* build_context_on_thread(void* data) {
  auto& job = *static_cast<ConfigurationJob*>(data);
  job.context.emplace(job.build(std::move(job.assets)));
  if (!job.context->ok()) {
    std::fprintf(stderr, "configuration thread failed: %s\n", job.context->error().c_str());
    std::fflush(stderr);
  }
  return nullptr;
}

// Runs the build on the configuration thread and waits for it; ends the
// process when the thread cannot be created or the build fails.
config::StartupContext build_context_on_configuration_thread(ContextBuilder build,
                                                             config::EmbeddedAssetTable assets) {
  ConfigurationJob job{build, std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, configuration_stack_size);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fail_start("unable to create thread with 8MiB stack: " +
               platform::posix::os_error_text(created));
  }
  pthread_join(thread, nullptr);
  if (!job.context || !job.context->ok()) {
    fail_start("the compiled-in start-up context failed while it was being created");
  }
  return std::move(*job.context).value();
}

}  // namespace

void start_shell() { start_shell_with(&config::build_startup_context); }

void start_shell_with(ContextBuilder build_context) {
  platform::return_large_blocks_to_system();
  platform::AppBuilder builder;
  builder
      .plugin(platform::make_single_instance_plugin(
          "single-instance", std::string(config::application_identifier), &on_second_instance))
      .setup(&setup_main_window)
      .invoke_handler(&dispatch_command);

  config::StartupContext context =
      build_context_on_configuration_thread(build_context, config::embedded_asset_table());

  auto app = builder.build(config::make_app_context(std::move(context)));
  if (!app) fail_start("no se pudo abrir Pelora Cloud: " + app.error());

  const int exit_code = (*app)->run();
  // Ending the application releases the single-instance lock.
  app->reset();
  std::exit(exit_code);
}

}  // namespace pelora::shell
