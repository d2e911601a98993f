#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "commands/update/install_update.h"
#include "platform/http_client.h"

namespace pelora::commands {

using platform::make_error;
using platform::Result;

Result<platform::ProgramFile> download_installer(std::string_view url,
                                                 const std::filesystem::path& target,
                                                 std::chrono::milliseconds timeout) {
  // A fresh client for this call alone; no answer, or a failed status,
  // leaves every file as it was.
  platform::HttpGetOptions options;
  options.total_timeout = timeout;
  auto response = platform::http_get(url, options);
  if (!response) {
    return make_error("No se pudo descargar la actualización: " + response.error());
  }

  auto file = platform::ProgramFileWriter::create(target.parent_path(), target.filename().string());
  if (!file) return make_error("No se pudo guardar la actualización: " + file.error());

  std::array<std::byte, download_piece_bytes> piece;
  std::size_t copied = 0;
  for (;;) {
    auto got = (*response)->read(piece);
    if (!got) return make_error("La descarga se cortó: " + got.error());
    if (*got == 0) break;
    if (auto written = file->write_all(std::span(piece).first(*got)); !written) {
      return make_error("La descarga se cortó: " + written.error());
    }
    copied += *got;
  }
  // What arrived so far stays on disk, short or cut, for whoever looks.
  if (copied < min_installer_bytes) {
    return make_error("La descarga llegó incompleta. Intenta de nuevo.");
  }
  auto program = std::move(*file).finish();
  if (!program) return make_error("Windows no dejó abrir el instalador: " + program.error());
  return std::move(*program);
}

}  // namespace pelora::commands
