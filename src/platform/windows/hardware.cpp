#include "platform/hardware.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <vector>

#include "platform/windows/text.h"
#include "platform/windows/unique_handle.h"

namespace zv::hw {
namespace {

using win::ComPtr;

class Bstr {
 public:
  explicit Bstr(const wchar_t* s) : s_(SysAllocString(s)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR get() const { return s_; }

 private:
  BSTR s_;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* put() {
    VariantClear(&v_);
    return &v_;
  }
  const VARIANT& get() const { return v_; }

 private:
  VARIANT v_;
};

// Balances a successful CoInitializeEx. RPC_E_CHANGED_MODE (the thread already has
// another apartment, e.g. the UI's) still lets us use COM, but must not be balanced.
class ComApartment {
 public:
  ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    initialized_ = SUCCEEDED(hr);
    usable_ = initialized_ || hr == RPC_E_CHANGED_MODE;
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  bool usable() const { return usable_; }

 private:
  bool initialized_ = false;
  bool usable_ = false;
};

// The first row of a WQL query, each named property as text (VT_NULL as empty). nullopt
// when the query fails, yields no rows, or a property is not text.
std::optional<std::vector<std::string>> firstRow(IWbemServices* services, const wchar_t* query,
                                                 const std::vector<const wchar_t*>& properties) {
  Bstr language(L"WQL");
  Bstr text(query);
  ComPtr<IEnumWbemClassObject> rows;
  HRESULT hr = services->ExecQuery(language.get(), text.get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   rows.out());
  if (FAILED(hr) || !rows) return std::nullopt;
  ComPtr<IWbemClassObject> row;
  ULONG count = 0;
  hr = rows.get()->Next(static_cast<LONG>(WBEM_INFINITE), 1, row.out(), &count);
  if (FAILED(hr) || count == 0 || !row) return std::nullopt;

  std::vector<std::string> values;
  for (const wchar_t* name : properties) {
    Variant value;
    if (FAILED(row.get()->Get(name, 0, value.put(), nullptr, nullptr))) return std::nullopt;
    const VARIANT& v = value.get();
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
      values.emplace_back();
    } else if (v.vt == VT_BSTR) {
      values.push_back(win::narrow(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))));
    } else {
      return std::nullopt;
    }
  }
  return values;
}

}  // namespace

HardwareValues readHardwareValues() {
  HardwareValues result;
  ComApartment apartment;
  if (!apartment.usable()) return result;
  // Security can be set once per process; a second call (or one after COM picked its
  // defaults) reports RPC_E_TOO_LATE, and the settings in force are fine for local WMI.
  const HRESULT sec = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(sec) && sec != RPC_E_TOO_LATE) return result;

  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.out())))) {
    return result;
  }
  ComPtr<IWbemServices> services;
  Bstr ns(L"ROOT\\CIMV2");
  if (FAILED(locator.get()->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr,
                                          nullptr, services.out()))) {
    return result;
  }
  CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

  if (auto row = firstRow(services.get(), L"SELECT UUID FROM Win32_ComputerSystemProduct", {L"UUID"})) {
    result.uuid = (*row)[0];
  }
  if (auto row = firstRow(services.get(), L"SELECT SerialNumber, Product FROM Win32_BaseBoard",
                          {L"SerialNumber", L"Product"})) {
    result.board.emplace((*row)[0], (*row)[1]);
  }
  if (auto row = firstRow(services.get(), L"SELECT SerialNumber FROM Win32_BIOS", {L"SerialNumber"})) {
    result.biosSerial = (*row)[0];
  }
  return result;
}

}  // namespace zv::hw
