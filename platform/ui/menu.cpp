// Menus and accelerator tables from the resource module.
#include <algorithm>
#include <set>

#include "platform/resource/resource.h"
#include "platform/ui/ui_internal.h"

using ui_internal::Find;

namespace {

// Copies menus and accelerator tables out of the resources into heap handles and records each
// handle in a set of live ones. A handle is looked up in its set before it is dereferenced, so a
// destroyed one gives a failure value. Item states change in the copy, and the UI backend is then
// told to refresh. Key messages are matched against an accelerator table and reach the window as
// WM_COMMAND, unless its menu has that command grayed.
std::set<HMENU>& LiveMenus() {
    static auto* menus = new std::set<HMENU>;
    return *menus;
}
std::set<HACCEL>& LiveAccelerators() {
    static auto* tables = new std::set<HACCEL>;
    return *tables;
}

// Null also passes IS_INTRESOURCE, so it is excluded first. String names are not supported, and
// the loaders return null for them.
bool IsIdName(const char* name) { return name != nullptr && IS_INTRESOURCE(name); }
UINT IdOf(const char* name) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)); }

// Searches depth first in item order, so the first command with a duplicated id wins. Popups are
// searched but never match by their own id.
MenuItem* FindByCommand(std::vector<MenuItem>& items, UINT id) {
    for (MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command && item.id == id) return &item;
        if (item.kind == MenuItem::Kind::Popup)
            if (MenuItem* found = FindByCommand(item.children, id)) return found;
    }
    return nullptr;
}

MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    if (!ui_internal::IsLiveMenu(menu)) return nullptr;
    // MF_BYCOMMAND is 0, so a missing MF_BYPOSITION bit means a search by command. Positions
    // address the top level only, while commands are also found inside popups.
    if ((flags & MF_BYPOSITION) != 0)
        return item < menu->menu.items.size() ? &menu->menu.items[item] : nullptr;
    return FindByCommand(menu->menu.items, item);
}

UINT StateOf(const MenuItem& item) {
    UINT state = item.grayed ? MF_GRAYED : 0;
    if (item.checked) state |= MF_CHECKED;
    if (item.kind == MenuItem::Kind::Popup) state |= MF_POPUP;
    if (item.kind == MenuItem::Kind::Separator) state |= MF_SEPARATOR;
    return state;
}

// The windows whose menu bar shows menu.
void NotifyMenuShown(HMENU menu, HWND only = nullptr) {
    if (only != nullptr) {
        CurrentUiBackend().MenuChanged(only);
        return;
    }
    // One window per menu in practice; the backend asks GetMenu of each.
    CurrentUiBackend().MenuChanged(nullptr);
    (void)menu;
}

}  // namespace

bool ui_internal::IsLiveMenu(HMENU menu) { return menu != nullptr && LiveMenus().count(menu) != 0; }

HMENU LoadMenu(HINSTANCE instance, const char* name) {
    if (!IsIdName(name)) return nullptr;
    const Menu* source = FindMenu(instance, IdOf(name));
    if (source == nullptr) return nullptr;
    // The handle holds its own copy, so graying an item does not alter the resource or other menus
    // loaded from it.
    auto* menu = new HMENU__{*source};
    LiveMenus().insert(menu);
    return menu;
}

BOOL DestroyMenu(HMENU menu) {
    if (!ui_internal::IsLiveMenu(menu)) return 0;
    LiveMenus().erase(menu);
    delete menu;
    return 1;
}

HMENU GetMenu(HWND hwnd) {
    ui_internal::UiWindow* w = Find(hwnd);
    return w != nullptr && ui_internal::IsLiveMenu(w->menu) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    ui_internal::UiWindow* w = Find(hwnd);
    if (w == nullptr || (menu != nullptr && !ui_internal::IsLiveMenu(menu))) return 0;
    // An owned menu is destroyed when another replaces it, but not when the same handle is set
    // again. Menus set here are left to the caller to destroy.
    if (w->ownsMenu && w->menu != menu) DestroyMenu(w->menu);
    w->ownsMenu = false;
    w->menu = menu;
    NotifyMenuShown(menu, hwnd);
    CurrentUiBackend().WindowChanged(hwnd);
    return 1;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (Find(hwnd) == nullptr) return 0;
    NotifyMenuShown(GetMenu(hwnd), hwnd);
    return 1;
}

// One argument carries both the lookup mode and the new state: MF_BYPOSITION | MF_GRAYED grays the
// item at that position. Disabled and grayed are one state here.
int EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* found = FindItem(menu, item, enable);
    if (found == nullptr) return -1;
    const int previous = static_cast<int>(StateOf(*found) & (MF_GRAYED | MF_DISABLED));
    const bool grayed = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
    if (found->grayed != grayed) {
        found->grayed = grayed;
        NotifyMenuShown(menu);
    }
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    const MenuItem* found = FindItem(menu, item, flags);
    return found != nullptr ? StateOf(*found) : static_cast<UINT>(-1);
}

int GetMenuItemCount(HMENU menu) {
    return ui_internal::IsLiveMenu(menu) ? static_cast<int>(menu->menu.items.size()) : -1;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* rect) {
    // GetMenu returns only live menus, so the comparison must come before menu is dereferenced.
    if (rect == nullptr || menu == nullptr || GetMenu(hwnd) != menu || position >= menu->menu.items.size()) return 0;
    return CurrentUiBackend().MenuItemRect(hwnd, position, rect) ? 1 : 0;
}

const Menu* GetMenuSource(HMENU menu) { return ui_internal::IsLiveMenu(menu) ? &menu->menu : nullptr; }

bool IsMenuCommandGrayed(HMENU menu, UINT id) {
    const MenuItem* found = FindItem(menu, id, MF_BYCOMMAND);
    // A command that is in no menu counts as not grayed, so its accelerator still fires.
    return found != nullptr && found->grayed;
}

// ---- Accelerators ----------------------------------------------------------------

HACCEL LoadAccelerators(HINSTANCE instance, const char* name) {
    if (!IsIdName(name)) return nullptr;
    const AcceleratorTable* source = FindAccelerators(instance, IdOf(name));
    if (source == nullptr) return nullptr;
    auto* table = new HACCEL__{*source};
    LiveAccelerators().insert(table);
    return table;
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
    if (accel == nullptr || LiveAccelerators().erase(accel) == 0) return 0;
    delete accel;
    return 1;
}

namespace {

bool IsDown(int vk) { return GetKeyState(vk) < 0; }

bool Matches(const Accelerator& a, const MSG& msg) {
    if ((a.fVirt & FVIRTKEY) != 0) {
        if (msg.message != WM_KEYDOWN || a.key != msg.wParam) return false;
        // Modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is also
        // down.
        return ((a.fVirt & FSHIFT) != 0) == IsDown(VK_SHIFT) && ((a.fVirt & FCONTROL) != 0) == IsDown(VK_CONTROL) &&
               ((a.fVirt & FALT) != 0) == IsDown(VK_MENU);
    }
    return msg.message == WM_CHAR && a.key == msg.wParam;
}

bool IsSelfOrChild(HWND hwnd, HWND target) {
    for (HWND h = target; h != nullptr; h = GetParent(h))
        if (h == hwnd) return true;
    return false;
}

}  // namespace

int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg) {
    if (msg == nullptr || accel == nullptr || LiveAccelerators().count(accel) == 0 || !IsWindowEnabled(hwnd) ||
        !IsSelfOrChild(hwnd, msg->hwnd))
        return 0;
    for (const Accelerator& a : accel->table.entries) {
        if (!Matches(a, *msg)) continue;
        // The high word 1 marks the command as coming from an accelerator. The handler runs inside
        // SendMessage and may destroy the table, so the loop must not continue afterwards.
        if (!IsMenuCommandGrayed(GetMenu(hwnd), a.cmd)) SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        // A grayed command also uses up the key, so the caller does not treat it as ordinary
        // input.
        return 1;
    }
    return 0;
}
