// Help context numbers of the window: the page topics and the text pop-ups of its controls, in
// one place. The help build reads the #define lines of this file into the [MAP] of zeph8.hhp and
// into the pop-up texts (CSHelp.txt), so every number stays a plain "#define IDH_NAME number"
// line; a pop-up's name is IDH_ and the control's object name.
#pragma once

// Pages ("Nápověda" and F1).
#define IDH_DictPage 50
#define IDH_SettingsPage 60
#define IDH_UpdatePage 80

// Page "Slovníky".
#define IDH_DictListView 1001
#define IDH_lblDBName 1002
#define IDH_Button2 1003
#define IDH_RunButton 1004
#define IDH_AddProfileButton 1005
#define IDH_DeleteButton 1006
#define IDH_Button3 1007
#define IDH_ctShortcutButton 1008

// Page "Aktualizace".
#define IDH_LabelConnectionInfo 1101
#define IDH_ResultMemo 1102
#define IDH_UpdateButton 1103
#define IDH_DownloadProgressBar 1104

// Page "Nastavení".
#define IDH_ctMinimize 1201
#define IDH_ctRunOnStartup 1202
#define IDH_ctCheckForUpdates 1203
#define IDH_ctCheckPeriodNumber 1204
#define IDH_ctLastChecked 1205
#define IDH_ctSampleCaptionFont 1206
#define IDH_ctSampleDataFont 1207
#define IDH_edData 1208
#define IDH_ctDatabaseFolder 1209
#define IDH_ctChangeFolderButton 1210
#define IDH_Button8 1211

// The buttons below the pages.
#define IDH_Button6 1301
#define IDH_Button4 1302
#define IDH_Button7 1303

#ifdef __cplusplus
#include <string_view>

namespace zeph::app {

struct HelpContext {
    std::string_view control;  // object name
    int context;
};

// The pages in the order of their tabs.
inline constexpr int kPageHelpContexts[] = {IDH_DictPage, IDH_UpdatePage, IDH_SettingsPage};

#define ZEPH_POPUP(name) HelpContext{#name, IDH_##name}
inline constexpr HelpContext kPopupHelpContexts[] = {
    ZEPH_POPUP(DictListView), ZEPH_POPUP(lblDBName), ZEPH_POPUP(Button2), ZEPH_POPUP(RunButton),
    ZEPH_POPUP(AddProfileButton), ZEPH_POPUP(DeleteButton), ZEPH_POPUP(Button3), ZEPH_POPUP(ctShortcutButton),
    ZEPH_POPUP(LabelConnectionInfo), ZEPH_POPUP(ResultMemo), ZEPH_POPUP(UpdateButton), ZEPH_POPUP(DownloadProgressBar),
    ZEPH_POPUP(ctMinimize), ZEPH_POPUP(ctRunOnStartup), ZEPH_POPUP(ctCheckForUpdates), ZEPH_POPUP(ctCheckPeriodNumber),
    ZEPH_POPUP(ctLastChecked), ZEPH_POPUP(ctSampleCaptionFont), ZEPH_POPUP(ctSampleDataFont), ZEPH_POPUP(edData),
    ZEPH_POPUP(ctDatabaseFolder), ZEPH_POPUP(ctChangeFolderButton), ZEPH_POPUP(Button8),
    ZEPH_POPUP(Button6), ZEPH_POPUP(Button4), ZEPH_POPUP(Button7),
};
#undef ZEPH_POPUP

// The pop-up context of a control by its object name; 0 when it has none.
constexpr int popupHelpContext(std::string_view control)
{
    for (const HelpContext& c : kPopupHelpContexts)
        if (c.control == control) return c.context;
    return 0;
}

}  // namespace zeph::app
#endif
