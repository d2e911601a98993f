// Authenticode over WinVerifyTrust: the system's own check, the one Windows
// applies to programs from the Internet, with the signer's name read from the
// very state of that check rather than from a second reading of the file.

#include "platform/code_signature.h"

// The crypto headers need windows.h before them.
// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <string>

#include "platform/win32/os_error.h"
#include "platform/win32/program_file_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/wintrust/signed_content.h"

namespace pelora::platform {
namespace {

// Ends a verification whose state was kept for reading the signer.
class VerificationState {
 public:
  VerificationState(GUID action, WINTRUST_DATA& data) : action_(action), data_(data) {}
  ~VerificationState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  VerificationState(const VerificationState&) = delete;
  VerificationState& operator=(const VerificationState&) = delete;

 private:
  GUID action_;
  WINTRUST_DATA& data_;
};

std::string signer_name(PCCERT_CONTEXT certificate) {
  const DWORD size =
      ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return {};
  std::wstring name(size, L'\0');
  ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  name.resize(size - 1);
  return win32::to_utf8_lossy(name);
}

}  // namespace

Result<std::string> signed_publisher(const ProgramFile& program) {
  const std::wstring path = program.path().wstring();
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  file.hFile = program.handle().file.get();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation lists would be fetched from the certificates' own addresses,
  // traffic the shell does not make; what the system has cached is used.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const VerificationState state(action, data);
  if (status != ERROR_SUCCESS) return make_error(win32::os_error_text(static_cast<DWORD>(status)));

  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer =
      provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* certificate =
      signer != nullptr ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (certificate == nullptr || certificate->pCert == nullptr) {
    return make_error(win32::os_error_text(static_cast<DWORD>(TRUST_E_NO_SIGNER_CERT)));
  }
  // Windows fails a chain that stops short of a trusted root itself; Wine's
  // policy check (up to 8 at least) lets one pass whose issuer it cannot
  // find, so the chain the check built is looked at here too.
  const DWORD chain_errors = signer->pChainContext != nullptr
                                 ? signer->pChainContext->TrustStatus.dwErrorStatus
                                 : CERT_TRUST_IS_PARTIAL_CHAIN;
  if ((chain_errors & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) {
    return make_error(win32::os_error_text(static_cast<DWORD>(CERT_E_CHAINING)));
  }
  if ((chain_errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) {
    return make_error(win32::os_error_text(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT)));
  }
  // Windows also checks that the signed content is what the signer signed;
  // Wine's message check (up to 8 at least) compares only the signed
  // attributes, so content changed after signing would pass there.
  if (auto content = wintrust::check_signed_content(provider->hMsg, 0); !content) {
    return std::move(content).take_error();
  }
  return signer_name(certificate->pCert);
}

}  // namespace pelora::platform
