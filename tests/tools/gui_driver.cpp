// The GUI tests' hands and eyes: a console program, run under the same Wine prefix and display
// as the program under test, that finds its windows, reads them back and works them as a user
// would. One JSON object per line on standard input, one JSON answer per line on standard
// output: {"ok":true,...} or {"ok":false,"error":"..."}. Window handles are integers.
//
//   wait_prompt {exclude, timeout_ms}  a visible prompt window not in exclude -> {hwnd}
//   prompts                            every prompt window -> {prompts:[{hwnd, visible}]}
//   windows                            every visible top-level window of any program ->
//                                      {windows:[{hwnd, class, caption}]}, for reports
//   window {hwnd}                      caption, class, styles, rectangles (screen), state, owner
//   controls {hwnd}                    every child in creation order, with font and cue banner
//   focus {hwnd}                       the keyboard focus of the window's thread
//   set_focus {hwnd, id}               gives the keyboard focus to the child with that id
//   activate {hwnd}                    makes the window the foreground window, as Alt+Tab would
//   other_window                       a new window of the driver's own to switch to (close
//                                      ends it) -> {hwnd}
//   cursor {hwnd}                      whether the mouse cursor is the wait cursor of the window's
//                                      program (asked first while the program answers) -> {wait}
//   watch_msgboxes {hwnd}              counts from now on the message boxes the window's thread
//                                      opens (until the next watch_msgboxes)
//   msgboxes_opened                    that count -> {count}
//   set_text {hwnd, id, text}          WM_SETTEXT to the child with that id, caret at the end
//   click {hwnd, id}                   BM_CLICK posted to the child with that id
//   key {hwnd, vk, id}                 WM_KEYDOWN posted to the window itself, or to its child with
//                                      that id (a key typed in that box or on that button)
//   close {hwnd}                       WM_CLOSE posted to the window
//   wait_msgbox {exclude, timeout_ms}  a message box not in exclude -> its title, text, owner, icon
//   msgboxes                           the message boxes open now
//   dismiss_msgbox {hwnd}              presses its OK button
//   screen                             the primary screen's size
//   icon {path}                        the first icon group of a program file (the one Explorer
//                                      shows): {group, icons:[{width, height, bits, loaded}]},
//                                      loaded: LoadImage gives an icon of that size from it
//
// Clicks, keys and closing are posted, never sent: they may open a modal prompt or message box
// in the program, and a sent message would not return until that closed. Reads are sent with a
// time limit, so a program that is busy (a request to the recovery service) cannot hang us.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unique_handle.h"
#include "gui_probe.h"
#include "platform/windows/text.h"

namespace {

using json = nlohmann::json;
using zv::win::narrow;
using zv::win::widen;

constexpr UINT kSendTimeoutMs = 5000;
constexpr DWORD kPollMs = 20;
constexpr int kDefaultWaitMs = 15000;
constexpr wchar_t kPromptClass[] = L"ZorvanePasswordPrompt";
constexpr wchar_t kMessageBoxClass[] = L"#32770";

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint64_t number(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

HWND handleArg(const json& command) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(command.at("hwnd").get<std::uint64_t>()));
}

HWND windowArg(const json& command) {
  HWND h = handleArg(command);
  if (!IsWindow(h)) throw Failure("no such window");
  return h;
}

HWND childArg(const json& command) {
  HWND child = GetDlgItem(windowArg(command), command.at("id").get<int>());
  if (!child) throw Failure("no child with that id");
  return child;
}

std::wstring classOf(HWND h) {
  wchar_t name[256] = {};
  return std::wstring(name, GetClassNameW(h, name, 256));
}

// Control class names are compared without regard to case ("Edit", "EDIT").
bool hasClass(HWND h, const wchar_t* cls) {
  return CompareStringOrdinal(classOf(h).c_str(), -1, cls, -1, TRUE) == CSTR_EQUAL;
}

LONG styleOf(HWND h) { return GetWindowLongW(h, GWL_STYLE); }

// Not SMTO_ABORTIFHUNG: a thread counts as hung once it has not asked for a message for 5 s,
// which is just what the program's thread has done while it waited on the service, and a
// message box it opens right after would be refused at once though it answers a moment later.
LRESULT sendWithin(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result)) {
    throw Failure("the window did not answer");
  }
  return static_cast<LRESULT>(result);
}

std::string textOf(HWND h) {
  const auto length = static_cast<size_t>(sendWithin(h, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied = static_cast<size_t>(sendWithin(h, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied < length ? copied : length);
  return narrow(text);
}

void post(HWND h, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  if (!PostMessageW(h, message, wParam, lParam)) throw Failure("PostMessage failed");
}

std::vector<HWND> topLevelWindows(const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    std::vector<HWND> found;
  } search{cls, {}};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (classOf(h) == s->cls) s->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every visible top-level window. The caption is the one the system keeps for the window,
// read without a message, so a program that does not answer cannot hold up the report.
json visibleWindows() {
  std::vector<HWND> all;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  json list = json::array();
  for (HWND h : all) {
    wchar_t caption[256] = {};
    InternalGetWindowText(h, caption, static_cast<int>(std::size(caption)));
    list.push_back({{"hwnd", number(h)}, {"class", narrow(classOf(h))}, {"caption", narrow(caption)}});
  }
  return list;
}

std::vector<HWND> childrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  return children;
}

// Polls for a visible top-level window of the class that is not in the command's "exclude".
HWND waitForWindow(const json& command, const wchar_t* cls) {
  std::vector<std::uint64_t> exclude = command.value("exclude", std::vector<std::uint64_t>{});
  const ULONGLONG deadline = GetTickCount64() + command.value("timeout_ms", kDefaultWaitMs);
  for (;;) {
    for (HWND h : topLevelWindows(cls)) {
      if (IsWindowVisible(h) && std::find(exclude.begin(), exclude.end(), number(h)) == exclude.end()) return h;
    }
    if (GetTickCount64() >= deadline) throw Failure("timed out");
    Sleep(kPollMs);
  }
}

struct HookTraits {
  using Value = HHOOK;
  static Value none() { return nullptr; }
  static void close(Value h) { UnhookWindowsHookEx(h); }
};
using UniqueHook = zv::UniqueHandle<HookTraits>;

// The probe DLL, hooked into the thread that owns a window for the length of one read.
class Probe {
 public:
  Probe()
      : module_(LoadLibraryW(L"gui_probe.dll")),
        hook_(module_ ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module_, zv::guiprobe::kHookProcName))) : nullptr),
        query_(RegisterWindowMessageW(zv::guiprobe::kQueryMessage)),
        focusQuery_(RegisterWindowMessageW(zv::guiprobe::kFocusMessage)),
        watchProc_(module_ ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module_, zv::guiprobe::kWatchProcName))) : nullptr),
        mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(zv::guiprobe::Shared),
                                    zv::guiprobe::kMappingName)),
        shared_(mapping_ ? static_cast<zv::guiprobe::Shared*>(
                               MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(zv::guiprobe::Shared)))
                         : nullptr) {}
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  ~Probe() {
    watch_.reset();
    if (shared_) UnmapViewOfFile(shared_);
    if (mapping_) CloseHandle(mapping_);
    if (module_) FreeLibrary(module_);
  }

  // Reads each target through `window`'s thread (every target must belong to it).
  std::vector<zv::guiprobe::Reply> read(HWND window, const std::vector<HWND>& targets) {
    const UniqueHook hook = hookThreadOf(window, hook_);
    std::vector<zv::guiprobe::Reply> replies;
    for (HWND target : targets) {
      ask(window, query_, target);
      replies.push_back(shared_->reply);
    }
    return replies;
  }

  // SetFocus on the thread of `window`, which owns `control`.
  void focus(HWND window, HWND control) {
    const UniqueHook hook = hookThreadOf(window, hook_);
    ask(window, focusQuery_, control);
  }

  // Counts the message boxes of the window's thread from now on.
  void watch(HWND window) {
    watch_.reset();
    InterlockedExchange(&shared()->messageBoxesOpened, 0);
    watch_ = hookThreadOf(window, watchProc_);
  }

  LONG messageBoxesOpened() { return InterlockedCompareExchange(&shared()->messageBoxesOpened, 0, 0); }

 private:
  zv::guiprobe::Shared* shared() {
    if (!shared_) throw Failure("gui_probe.dll is not usable");
    return shared_;
  }

  UniqueHook hookThreadOf(HWND window, HOOKPROC proc) {
    if (!proc || !shared_) throw Failure("gui_probe.dll is not usable");
    UniqueHook hook(SetWindowsHookExW(WH_CALLWNDPROC, proc, module_, GetWindowThreadProcessId(window, nullptr)));
    if (!hook) throw Failure("cannot hook the window's thread");
    return hook;
  }

  // Sends a request to the hooked thread and waits for the probe's answer.
  void ask(HWND window, UINT message, HWND target) {
    const LONG request = ++requests_;
    shared_->reply.answered = 0;
    sendWithin(window, message, reinterpret_cast<WPARAM>(target), request);
    if (shared_->reply.answered != request) throw Failure("the probe did not answer");
  }

  HMODULE module_;
  HOOKPROC hook_;
  UINT query_;
  UINT focusQuery_;
  HOOKPROC watchProc_;
  HANDLE mapping_;
  zv::guiprobe::Shared* shared_;
  UniqueHook watch_;
  LONG requests_ = 0;
};

Probe& probe() {
  static Probe p;
  return p;
}

// A plain window of the driver's own, on a thread of its own that serves its messages until
// the window is closed: the program that the user switches to, taking the foreground away
// from the program under test.
HWND otherWindow() {
  struct Start {
    HANDLE ready;
    HWND window;
  } start{CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
  if (!start.ready) throw Failure("CreateEvent failed");
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* start = static_cast<Start*>(p);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = [](HWND h, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
          if (message == WM_DESTROY) PostQuitMessage(0);
          return DefWindowProcW(h, message, wParam, lParam);
        };
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZorvaneGuiDriverOther";
        RegisterClassW(&wc);
        const HWND window = CreateWindowExW(0, wc.lpszClassName, L"another program",
                                            WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                            wc.hInstance, nullptr);
        start->window = window;
        SetEvent(start->ready);  // start is gone from here on
        MSG msg;
        while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return 0;
      },
      &start, 0, nullptr);
  if (thread) {
    WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(start.ready);
  if (!start.window) throw Failure("cannot create a window");
  return start.window;
}

struct ModuleTraits {
  using Value = HMODULE;
  static Value none() { return nullptr; }
  static void close(Value m) { FreeLibrary(m); }
};

// The icon group's directory as stored in the resource (GRPICONDIR with its entries).
#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

json programIcon(const std::wstring& path) {
  const zv::UniqueHandle<ModuleTraits> module(
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) throw Failure("cannot load the program file");
  LPWSTR first = nullptr;
  EnumResourceNamesW(
      module.get(), RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
        *reinterpret_cast<LPWSTR*>(found) = name;  // integer ids only: the first one is kept
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&first));
  if (!first || !IS_INTRESOURCE(first)) return json{{"group", nullptr}, {"icons", json::array()}};
  HRSRC found = FindResourceW(module.get(), first, RT_GROUP_ICON);
  const auto* header = found ? static_cast<const GroupIconHeader*>(LockResource(LoadResource(module.get(), found))) : nullptr;
  if (!header) throw Failure("cannot read the icon group");
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  json icons = json::array();
  for (WORD i = 0; i < header->count; ++i) {
    const int side = entries[i].width ? entries[i].width : 256;
    auto icon = static_cast<HICON>(LoadImageW(module.get(), first, IMAGE_ICON, side, side, 0));
    bool loaded = false;
    if (icon) {
      ICONINFO info{};
      BITMAP bitmap{};
      if (GetIconInfo(icon, &info)) {
        loaded = GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) != 0 &&
                 bitmap.bmWidth == side;
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
      }
      DestroyIcon(icon);
    }
    icons.push_back({{"width", side}, {"height", entries[i].height ? entries[i].height : 256},
                     {"bits", entries[i].bits}, {"loaded", loaded}});
  }
  return json{{"group", reinterpret_cast<std::uintptr_t>(first)}, {"icons", icons}};
}

json rectJson(const RECT& r) { return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}}; }

json windowInfo(HWND h) {
  RECT window{}, client{};
  GetWindowRect(h, &window);
  GetClientRect(h, &client);
  POINT clientOrigin{0, 0};
  ClientToScreen(h, &clientOrigin);
  return {{"exists", true},
          {"caption", textOf(h)},
          {"class", narrow(classOf(h))},
          {"style", static_cast<DWORD>(styleOf(h))},
          {"exstyle", static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE))},
          {"rect", rectJson(window)},
          {"client_x", clientOrigin.x},
          {"client_y", clientOrigin.y},
          {"client_width", client.right},
          {"client_height", client.bottom},
          {"visible", IsWindowVisible(h) != 0},
          {"enabled", IsWindowEnabled(h) != 0},
          {"foreground", GetForegroundWindow() == h},
          {"owner", number(GetWindow(h, GW_OWNER))}};
}

HWND focusOf(HWND h) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

json controls(HWND parent) {
  const std::vector<HWND> children = childrenOf(parent);
  const std::vector<zv::guiprobe::Reply> probed = probe().read(parent, children);
  const HWND focus = focusOf(parent);
  json list = json::array();
  for (size_t i = 0; i < children.size(); ++i) {
    HWND c = children[i];
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    const auto& p = probed[i];
    list.push_back({{"hwnd", number(c)},
                    {"class", narrow(classOf(c))},
                    {"id", GetDlgCtrlID(c)},
                    {"text", textOf(c)},
                    {"style", static_cast<DWORD>(styleOf(c))},
                    {"exstyle", static_cast<DWORD>(GetWindowLongW(c, GWL_EXSTYLE))},
                    {"x", r.left},
                    {"y", r.top},
                    {"w", r.right - r.left},
                    {"h", r.bottom - r.top},
                    {"visible", IsWindowVisible(c) != 0},
                    {"enabled", IsWindowEnabled(c) != 0},
                    {"focused", c == focus},
                    {"font_height", p.hasFont ? json(p.fontHeight) : json(nullptr)},
                    {"font_weight", p.hasFont ? json(p.fontWeight) : json(nullptr)},
                    {"font_face", p.hasFont ? json(narrow(p.fontFace)) : json(nullptr)},
                    {"cue", narrow(p.cueBanner)}});
  }
  return list;
}

bool isIconStatic(HWND h) { return (styleOf(h) & SS_TYPEMASK) == SS_ICON; }

// A message box's text is its first static that is not the icon (its id differs under Wine).
json messageBoxInfo(HWND box) {
  std::string text;
  HWND iconStatic = nullptr;
  for (HWND c : childrenOf(box)) {
    if (!hasClass(c, L"Static")) continue;
    if (isIconStatic(c)) {
      if (!iconStatic) iconStatic = c;
    } else if (text.empty()) {
      text = textOf(c);
    }
  }
  static const char* const kIconNames[] = {"none", "error", "warning", "information", "other"};
  LONG icon = zv::guiprobe::kIconNone;
  if (iconStatic) icon = probe().read(box, {iconStatic}).front().icon;
  return {{"hwnd", number(box)},
          {"title", textOf(box)},
          {"text", text},
          {"owner", number(GetWindow(box, GW_OWNER))},
          {"icon", kIconNames[icon]}};
}

const std::map<std::string, std::function<json(const json&)>>& commands() {
  static const std::map<std::string, std::function<json(const json&)>> table = {
      {"wait_prompt", [](const json& c) { return json{{"hwnd", number(waitForWindow(c, kPromptClass))}}; }},
      {"prompts",
       [](const json&) {
         json list = json::array();
         for (HWND h : topLevelWindows(kPromptClass)) list.push_back({{"hwnd", number(h)}, {"visible", IsWindowVisible(h) != 0}});
         return json{{"prompts", list}};
       }},
      {"windows", [](const json&) { return json{{"windows", visibleWindows()}}; }},
      {"window",
       [](const json& c) {
         HWND h = handleArg(c);
         try {
           if (IsWindow(h)) return windowInfo(h);
         } catch (const Failure&) {
           if (IsWindow(h)) throw;  // destroyed while it was being read: it is gone
         }
         return json{{"exists", false}};
       }},
      {"controls", [](const json& c) { return json{{"controls", controls(windowArg(c))}}; }},
      {"focus",
       [](const json& c) {
         HWND f = focusOf(windowArg(c));
         return json{{"hwnd", number(f)}, {"id", f ? GetDlgCtrlID(f) : 0}};
       }},
      {"set_focus",
       [](const json& c) {
         probe().focus(windowArg(c), childArg(c));
         return json::object();
       }},
      {"activate",
       [](const json& c) {
         if (!SetForegroundWindow(windowArg(c))) throw Failure("SetForegroundWindow failed");
         return json::object();
       }},
      {"other_window", [](const json&) { return json{{"hwnd", number(otherWindow())}}; }},
      {"cursor",
       [](const json& c) {
         // The program's wait cursor is read once, while the program still answers.
         static std::map<DWORD, HCURSOR> waitCursors;
         HWND h = windowArg(c);
         DWORD process = 0;
         GetWindowThreadProcessId(h, &process);
         auto known = waitCursors.find(process);
         if (known == waitCursors.end()) {
           const auto wait = static_cast<std::uintptr_t>(probe().read(h, {h}).front().waitCursor);
           known = waitCursors.emplace(process, reinterpret_cast<HCURSOR>(wait)).first;
         }
         CURSORINFO info{};
         info.cbSize = sizeof info;
         if (!GetCursorInfo(&info)) throw Failure("GetCursorInfo failed");
         return json{{"wait", info.hCursor == known->second}};
       }},
      {"watch_msgboxes",
       [](const json& c) {
         probe().watch(windowArg(c));
         return json::object();
       }},
      {"msgboxes_opened", [](const json&) { return json{{"count", probe().messageBoxesOpened()}}; }},
      {"set_text",
       [](const json& c) {
         const std::wstring text = widen(c.at("text").get<std::string>());
         HWND child = childArg(c);
         sendWithin(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
         // The caret after the text, where typing would have left it.
         if (hasClass(child, L"Edit")) {
           sendWithin(child, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
         }
         return json::object();
       }},
      {"click", [](const json& c) { post(childArg(c), BM_CLICK); return json::object(); }},
      {"key",
       [](const json& c) {
         post(c.contains("id") ? childArg(c) : windowArg(c), WM_KEYDOWN, c.at("vk").get<WPARAM>(), 1);
         return json::object();
       }},
      {"close", [](const json& c) { post(windowArg(c), WM_CLOSE); return json::object(); }},
      {"wait_msgbox", [](const json& c) { return messageBoxInfo(waitForWindow(c, kMessageBoxClass)); }},
      {"msgboxes",
       [](const json&) {
         json list = json::array();
         for (HWND h : topLevelWindows(kMessageBoxClass)) {
           if (IsWindowVisible(h)) list.push_back(messageBoxInfo(h));
         }
         return json{{"msgboxes", list}};
       }},
      {"dismiss_msgbox",
       [](const json& c) {
         HWND ok = GetDlgItem(windowArg(c), IDOK);
         if (!ok) throw Failure("the message box has no OK button");
         post(ok, BM_CLICK);
         return json::object();
       }},
      {"icon", [](const json& c) { return programIcon(widen(c.at("path").get<std::string>())); }},
      {"screen",
       [](const json&) {
         return json{{"width", GetSystemMetrics(SM_CXSCREEN)}, {"height", GetSystemMetrics(SM_CYSCREEN)}};
       }},
  };
  return table;
}

json execute(const std::string& line) {
  const json command = json::parse(line);
  const std::string name = command.at("cmd").get<std::string>();
  auto found = commands().find(name);
  if (found == commands().end()) throw Failure("unknown command: " + name);
  json answer = found->second(command);
  answer["ok"] = true;
  return answer;
}

}  // namespace

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    json answer;
    try {
      answer = execute(line);
    } catch (const std::exception& e) {
      answer = {{"ok", false}, {"error", e.what()}};
    }
    std::cout << answer.dump(-1, ' ', true) << '\n' << std::flush;
  }
  return 0;
}
