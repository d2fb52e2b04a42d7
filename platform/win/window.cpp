/*
 * Keeps all window classes and windows of the process in one table under one mutex, and runs
 * creation, destruction and window procedures on top of it. Functions lock the table to find or
 * change a record and let go before they call a window procedure, a hook or SendMessage, because
 * those may come back into this code and the mutex is not recursive. CreateWindowEx enters the
 * record first and then sends the creation messages; DestroyWindow marks it, sends its messages
 * and erases it last. Window text travels as messages and is stored by DefWindowProc.
 */
#include "platform/win/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/thread.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "platform/win/window_table.h"

using win_internal::WindowRecord;

namespace {

struct ClassRecord {
    ATOM atom = 0;
    WNDCLASS wc{};  // as registered; lpszClassName and lpszMenuName not kept
    std::string menuName;  // lpszMenuName when it is a name
    // Raised by CreateWindowEx, lowered by FinishDestroy and ForgetWindowsOfThread;
    // UnregisterClass refuses while it is above 0.
    int windows = 0;  // live windows of the class
};

// Only the pointer is kept, so the struct must outlive its use. Callers load it once into a local,
// so that the null test and the call see the same struct even if another thread swaps the hooks.
std::atomic<const WindowSystemHooks*> g_hooks{nullptr};

// Handles are keys into this table, never pointers, so a stale or made-up
// handle is simply not found. They count up and are not handed out again.
struct Table {
    std::mutex mutex;
    // Keys only grow, which makes the map's order the creation order. The shared_ptr lets a caller
    // hold a record past the lock, even after the window has left the table.
    std::map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows;  // creation order
    std::map<std::string, ClassRecord> classes;                        // by lower-case name
    std::uintptr_t nextHandle = 0x10000;
    // Wider than ATOM, so it can reach 0x10000 and show that the atoms are used up instead of
    // wrapping to 0. Atoms of unregistered classes are not reused.
    unsigned nextAtom = 0xC000;
};

// Never destroyed: windows may still be looked up from thread-exit and
// static destructors of other modules.
Table& TheTable() {
    static auto* table = new Table;
    return *table;
}

constexpr std::uintptr_t kHandleStep = 4;
constexpr int kMaxWindowExtra = 1024;
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

std::string ClassKey(const char* name) {
    std::string key(name);
    // Folds A to Z only, independent of the locale: "MyWnd" becomes "mywnd", and bytes above 127
    // stay as they are. The unsigned char parameter keeps those bytes from turning negative.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return key;
}

// Under the table's mutex.
WindowRecord* FindLocked(Table& t, HWND hwnd) {
    // The raw pointer is good only while the caller holds the mutex; use FindWindowRecord to keep
    // a record longer.
    auto it = t.windows.find(Key(hwnd));
    return it != t.windows.end() ? it->second.get() : nullptr;
}

// Under the table's mutex; name may be an atom.
std::map<std::string, ClassRecord>::iterator FindClassLocked(Table& t, const char* name) {
    if (name == nullptr) return t.classes.end();
    if (IS_INTRESOURCE(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        // The map is keyed by name, so an atom takes a linear search.
        return std::find_if(t.classes.begin(), t.classes.end(),
                            [atom](const auto& c) { return atom != 0 && c.second.atom == atom; });
    }
    return t.classes.find(ClassKey(name));
}

void SetText(HWND hwnd, const char* text) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    if (WindowRecord* w = FindLocked(t, hwnd)) w->text = text;
}

// False when the window is gone or already on its way out.
bool BeginDestroy(WindowRecord& w) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    // Test and mark happen under one lock, so one caller alone gets true. A DestroyWindow called
    // again from the window's own WM_DESTROY ends here and returns 0.
    if (FindLocked(t, w.hwnd) == nullptr || w.destroying) return false;
    w.destroying = true;
    return true;
}

// WM_NCDESTROY, then the handle leaves the table.
void FinishDestroy(const std::shared_ptr<WindowRecord>& w) {
    // The handle is still in the table during this message, so the procedure can fetch its user
    // data or extra bytes one last time, for example to free an object stored there.
    win_internal::CallWindowProcOf(w->hwnd, WM_NCDESTROY, 0, 0);
    win_internal::RetireWindow(*w);
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    // The caller's shared_ptr keeps the record alive past the erase, so classKey can still be read
    // below.
    t.windows.erase(Key(w->hwnd));
    auto cls = t.classes.find(w->classKey);
    if (cls != t.classes.end()) --cls->second.windows;
}

void NotifyDestroyed(HWND hwnd) {
    if (const WindowSystemHooks* hooks = g_hooks.load(); hooks != nullptr && hooks->destroyed != nullptr)
        hooks->destroyed(hwnd);
}

RECT ClientInsets(HWND hwnd) {
    const WindowSystemHooks* hooks = g_hooks.load();
    return hooks != nullptr && hooks->clientInsets != nullptr ? hooks->clientInsets(hwnd) : RECT{};
}

// Returns a copy of the handles because destroying a child changes the map. Windows of other
// threads are left out, as DestroyWindow would refuse them; owned windows are included, since
// parent also holds the owner.
std::vector<HWND> OwnChildrenOf(HWND hwnd) {
    const DWORD self = GetCurrentThreadId();
    std::vector<HWND> children;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    for (const auto& [key, w] : t.windows)
        if (w->parent == hwnd && w->threadId == self && !w->destroying) children.push_back(w->hwnd);
    return children;
}

}  // namespace

namespace win_internal {

// The result keeps the record's memory alive, not the window: another call may destroy the window
// right after the lock is released.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(Key(hwnd));
    return it != t.windows.end() ? it->second : nullptr;
}

std::shared_ptr<WindowRecord> FindOwnWindowRecord(HWND hwnd) {
    auto w = FindWindowRecord(hwnd);
    return w != nullptr && w->threadId == GetCurrentThreadId() ? w : nullptr;
}

// Looks the procedure up anew for each message, so one replaced through SetWindowLongPtr takes
// effect from the next message. A window that is gone gives 0, which CreateWindowEx reads as a
// refusal of WM_NCCREATE.
LRESULT CallWindowProcOf(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        if (WindowRecord* w = FindLocked(t, hwnd)) proc = w->proc;
    }
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// Drops the records without messages or hooks. The class counts go down too, otherwise
// UnregisterClass would go on refusing classes whose windows went with the thread.
void ForgetWindowsOfThread(DWORD threadId) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    for (auto it = t.windows.begin(); it != t.windows.end();) {
        if (it->second->threadId != threadId) {
            ++it;
            continue;
        }
        auto cls = t.classes.find(it->second->classKey);
        if (cls != t.classes.end()) --cls->second.windows;
        it = t.windows.erase(it);
    }
}

}  // namespace win_internal

ATOM RegisterClass(const WNDCLASS* wndClass) {
    if (wndClass == nullptr || wndClass->lpfnWndProc == nullptr || wndClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(wndClass->lpszClassName) || *wndClass->lpszClassName == '\0' ||
        wndClass->cbWndExtra < 0 || wndClass->cbWndExtra > kMaxWindowExtra)
        return 0;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    // Checked before the insert, so running out of atoms leaves no half-filled class behind.
    if (t.nextAtom > 0xFFFF) return 0;
    // try_emplace leaves an existing entry untouched, so a second registration fails without
    // harming the first.
    auto [it, added] = t.classes.try_emplace(ClassKey(wndClass->lpszClassName));
    if (!added) return 0;
    it->second.atom = static_cast<ATOM>(t.nextAtom++);
    it->second.wc = *wndClass;
    // The caller's string may not outlive this call; the map key holds the name. A menu name is
    // copied for the same reason, while an integer menu id stays in wc.
    it->second.wc.lpszClassName = nullptr;
    if (wndClass->lpszMenuName != nullptr && !IS_INTRESOURCE(wndClass->lpszMenuName)) {
        it->second.menuName = wndClass->lpszMenuName;
        it->second.wc.lpszMenuName = nullptr;
    }
    return it->second.atom;
}

BOOL UnregisterClass(const char* className, HINSTANCE /*instance*/) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = FindClassLocked(t, className);
    if (it == t.classes.end() || it->second.windows > 0) return 0;
    t.classes.erase(it);
    return 1;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param) {
    auto queue = win_internal::CurrentQueue();
    if (queue == nullptr) return nullptr;
    // A given parent must be a live window; without one, only WS_CHILD is refused.
    if (parent != nullptr ? !IsWindow(parent) : (style & WS_CHILD) != 0) return nullptr;
    // x alone decides for both coordinates, and width below for both sizes. CW_USEDEFAULT is
    // negative, so passing it only as height gives a height of 0 after the clamp.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto w = std::make_shared<WindowRecord>();
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        auto cls = FindClassLocked(t, className);
        if (cls == t.classes.end()) return nullptr;
        // Counted under the same lock as the lookup, so UnregisterClass cannot remove the class in
        // between.
        ++cls->second.windows;
        w->hwnd = reinterpret_cast<HWND>(t.nextHandle);
        t.nextHandle += kHandleStep;
        w->threadId = GetCurrentThreadId();
        w->queue = queue;
        w->classKey = cls->first;
        w->instance = instance;
        // Copied from the class, so subclassing one window leaves the others of its class alone.
        w->proc = cls->second.wc.lpfnWndProc;
        w->extra.assign(static_cast<std::size_t>(cls->second.wc.cbWndExtra), 0);
        w->id = reinterpret_cast<LONG_PTR>(menu);
        w->style = style;
        w->exStyle = exStyle;
        w->rect = {x, y, x + width, y + height};
        w->parent = parent;
        // The record must be in the table before the first message, or the procedure could not use
        // its own handle in WM_NCCREATE.
        t.windows.emplace(Key(w->hwnd), w);
    }
    const HWND hwnd = w->hwnd;
    // The fields run height, width, y, x, and hold the values after defaults and clamping. The
    // struct lives on this stack frame, so a procedure must copy what it wants to keep.
    CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x,
                    static_cast<LONG>(style), windowName, className, exStyle};
    const auto csParam = reinterpret_cast<LPARAM>(&cs);
    if (const WindowSystemHooks* hooks = g_hooks.load(); hooks != nullptr && hooks->created != nullptr)
        hooks->created(hwnd, cs);
    // A procedure that handles WM_NCCREATE itself must return nonzero. On refusal the window gets
    // WM_NCDESTROY but no WM_DESTROY.
    if (win_internal::CallWindowProcOf(hwnd, WM_NCCREATE, 0, csParam) == 0) {
        // Unless the procedure destroyed the window itself meanwhile.
        if (BeginDestroy(*w)) {
            FinishDestroy(w);
            NotifyDestroyed(hwnd);
        }
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    // Here the window counts as created, so a refusal runs the full DestroyWindow, with WM_DESTROY
    // and its children.
    if (win_internal::CallWindowProcOf(hwnd, WM_CREATE, 0, csParam) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE and still returned 0.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = win_internal::FindOwnWindowRecord(hwnd);
    if (w == nullptr || !BeginDestroy(*w)) return 0;
    win_internal::CallWindowProcOf(hwnd, WM_DESTROY, 0, 0);
    // The list is taken after WM_DESTROY, so it covers children made or removed by that handler.
    // The recursion finishes each child's own children first; a child already destroyed meanwhile
    // just gives 0.
    for (HWND child : OwnChildrenOf(hwnd)) DestroyWindow(child);
    FinishDestroy(w);
    NotifyDestroyed(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) { return win_internal::FindWindowRecord(hwnd) != nullptr; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto w = win_internal::FindWindowRecord(hwnd);
    if (w == nullptr) return 0;
    if (processId != nullptr) *processId = static_cast<DWORD>(::getpid());
    return w->threadId;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    WindowRecord* w = FindLocked(t, hwnd);
    if (w == nullptr) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
    }
    LONG_PTR value = 0;
    // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, offset 8 is the last
    // valid one and 9 gives 0. memcpy allows offsets that are not aligned.
    if (index >= 0 && static_cast<std::size_t>(index) + sizeof value <= w->extra.size())
        std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    WindowRecord* w = FindLocked(t, hwnd);
    if (w == nullptr) return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        if (value == 0) return 0;
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_ID:
        previous = w->id;
        w->id = value;
        return previous;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        return previous;
    default: break;
    }
    // GWLP_HINSTANCE has no case above and ends here as a negative index. The 0 returned cannot be
    // told from a previous value of 0.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof value > w->extra.size()) return 0;
    std::memcpy(&previous, w->extra.data() + index, sizeof previous);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return previous;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    if (!IsWindow(hwnd)) return 0;
    // SendMessage returns only after the text was handled, so passing the caller's pointer is
    // enough. A null text is sent as an empty string and clears the title.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, char* buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    // Terminated before the handle is checked, so the caller can read an empty string even when
    // the window is invalid.
    buffer[0] = '\0';
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

HWND GetParent(HWND hwnd) {
    auto w = win_internal::FindWindowRecord(hwnd);
    if (w == nullptr) return nullptr;
    HWND parent = nullptr;
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        if ((w->style & (WS_CHILD | WS_POPUP)) != 0) parent = w->parent;
    }
    // Called after the block because IsWindow takes the same mutex. It also turns the handle of a
    // parent destroyed earlier into null.
    return IsWindow(parent) ? parent : nullptr;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL /*repaint*/) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    RECT old{};
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        WindowRecord* w = FindLocked(t, hwnd);
        if (w == nullptr) return 0;
        old = w->rect;
        // Stored before the hook and the messages, so their handlers already read the new
        // rectangle; the old one decides which messages go out. Moving 0,0 800 x 600 to 10,0 at
        // the same size sends WM_MOVE alone.
        w->rect = {x, y, x + width, y + height};
    }
    if (const WindowSystemHooks* hooks = g_hooks.load(); hooks != nullptr && hooks->moved != nullptr)
        hooks->moved(hwnd);
    // Each coordinate is cut to 16 bits: x = -5 travels as 0xFFFB, so a handler must read the word
    // as signed.
    if (old.left != x || old.top != y)
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (old.right - old.left != width || old.bottom - old.top != height) {
        RECT client{};
        // Read after WM_MOVE, whose handler may have resized the window again. If it destroyed the
        // window, client stays zero and SendMessage gives 0.
        GetClientRect(hwnd, &client);
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    }
    return 1;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (rect == nullptr) return 0;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    WindowRecord* w = FindLocked(t, hwnd);
    if (w == nullptr) return 0;
    *rect = w->rect;
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return 0;
    // Asked for after GetWindowRect has released the mutex, so the hook may call window functions.
    // An 800 x 600 window with insets of 4, 30, 4 and 4 (left, top, right, bottom) has a client
    // area of 792 x 562 + 4 - 0 less nothing more than the clamp at 0.
    const RECT in = ClientInsets(hwnd);
    *rect = {0, 0, std::max<LONG>(r.right - r.left - in.left - in.right, 0),
             std::max<LONG>(r.bottom - r.top - in.top - in.bottom, 0)};
    return 1;
}

const WindowSystemHooks* SetWindowSystemHooks(const WindowSystemHooks* hooks) { return g_hooks.exchange(hooks); }
const WindowSystemHooks* GetWindowSystemHooks() { return g_hooks.load(); }

BOOL GetClassInfo(HINSTANCE /*instance*/, const char* className, WNDCLASS* wndClass) {
    if (wndClass == nullptr) return 0;
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = FindClassLocked(t, className);
    if (it == t.classes.end()) return 0;
    *wndClass = it->second.wc;
    // Points into the class record, so it is valid only until the class is unregistered.
    if (!it->second.menuName.empty()) wndClass->lpszMenuName = it->second.menuName.c_str();
    wndClass->lpszClassName = className;
    return 1;
}

BOOL GetClassInfoOfWindow(HWND hwnd, WNDCLASS* wndClass) {
    auto w = win_internal::FindWindowRecord(hwnd);
    if (w == nullptr || wndClass == nullptr) return 0;
    // The name handed back in lpszClassName is the lower-case key, and it points into the window's
    // record.
    return GetClassInfo(nullptr, w->classKey.c_str(), wndClass);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName))
            SetText(hwnd, cs->lpszName);
        // Nonzero lets CreateWindowEx go on; a procedure that passes WM_NCCREATE here gets the
        // window name stored as well.
        return 1;
    }
    case WM_SETTEXT:
        if (!IsWindow(hwnd)) return 0;
        SetText(hwnd, lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        return 1;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (buffer == nullptr || wParam == 0) return 0;
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        WindowRecord* w = FindLocked(t, hwnd);
        // wParam counts the closing NUL: with wParam 4 and the text "hello", n is 3 and the buffer
        // gets "hel" and a NUL. A missing window gives an empty string.
        const std::size_t n = w != nullptr ? std::min<std::size_t>(w->text.size(), wParam - 1) : 0;
        if (n > 0) std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    default:
        // 0 also suits WM_CREATE, where only -1 stops the creation.
        return 0;
    }
}
