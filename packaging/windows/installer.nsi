; The Windows installer (NSIS 3, makensis). scripts/release.sh passes:
;   VERSION (x.y.z), VERSION_TEXT (x.y.z or x.y.z-dirty), BUNDLE_DIR (the staged "Vantri Zuzi.vst3"),
;   PAGE_FILE (the self-contained receiver page), README_FILE, OUT_FILE.
; Switches: /S silent; /CurrentUser installs for this user only (no administrator rights), into
; %LOCALAPPDATA%\Programs\Common\VST3; /AllUsers (the default) into Common Files\VST3.
; Exit codes: 0 done, 1 cancelled or failed, 2 a file to replace is in use, 3 all users without
; administrator rights.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel highest

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include x64.nsh

!define PRODUCT "Vantri Zuzi"
!define PUBLISHER "Vantri"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VantriZuzi"
!define BUNDLE "Vantri Zuzi.vst3"
!define PAGE_NAME "Vantri Zuzi receiver.html"
!define SHORTCUT "Vantri Zuzi receiver page.lnk"

Name "${PRODUCT} ${VERSION_TEXT}"
OutFile "${OUT_FILE}"
InstallDir "$COMMONFILES64\VST3"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION_TEXT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var AllUsers      ; 1: every user (Common Files), 0: this user only
Var AppDir        ; the page, the read-me and the uninstaller
Var RadioAll
Var RadioMe

!define MUI_ABORTWARNING
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString ModeTitle ${LANG_ENGLISH} "Who is it for?"
LangString ModeTitle ${LANG_RUSSIAN} "Для кого установить?"
LangString ModeText ${LANG_ENGLISH} "The plug-in goes into a standard VST3 folder, where every DAW finds it."
LangString ModeText ${LANG_RUSSIAN} "Плагин будет установлен в стандартную папку VST3, где его найдёт любая DAW."
LangString ModeAll ${LANG_ENGLISH} "For all users of this computer (needs administrator rights)"
LangString ModeAll ${LANG_RUSSIAN} "Для всех пользователей компьютера (нужны права администратора)"
LangString ModeMe ${LANG_ENGLISH} "For me only"
LangString ModeMe ${LANG_RUSSIAN} "Только для меня"
LangString InUse ${LANG_ENGLISH} "$\"$0$\" is in use, most likely because a DAW has the plug-in loaded.$\r$\n$\r$\nClose the DAW (or remove the plug-in from every track) and run the setup again. Nothing was changed: the installed version is still whole."
LangString InUse ${LANG_RUSSIAN} "Файл $\"$0$\" занят — скорее всего, плагин загружен в DAW.$\r$\n$\r$\nЗакройте DAW (или уберите плагин со всех дорожек) и запустите установку снова. Ничего не изменено: установленная версия осталась целой."
LangString NeedAdmin ${LANG_ENGLISH} "Installing for all users needs administrator rights. Run the setup as administrator, or choose $\"For me only$\" (/CurrentUser)."
LangString NeedAdmin ${LANG_RUSSIAN} "Для установки для всех пользователей нужны права администратора. Запустите установку от имени администратора или выберите $\"Только для меня$\" (/CurrentUser)."
LangString Need64 ${LANG_ENGLISH} "${PRODUCT} needs 64-bit Windows (x64). This computer runs a 32-bit Windows."
LangString Need64 ${LANG_RUSSIAN} "${PRODUCT} работает только в 64-разрядной Windows (x64). На этом компьютере 32-разрядная Windows."
LangString WriteFailed ${LANG_ENGLISH} "Could not write $\"$0$\". Nothing was changed: the installed version is still whole."
LangString WriteFailed ${LANG_RUSSIAN} "Не удалось записать $\"$0$\". Ничего не изменено: установленная версия осталась целой."

; --- the two modes ---------------------------------------------------------------------------
!macro SetMode un
Function ${un}SetMode  ; from $AllUsers: the shell folders, registry hive and target folders
  SetRegView 64
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $INSTDIR "$COMMONFILES64\VST3"
    StrCpy $AppDir "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Common\VST3"
    StrCpy $AppDir "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro SetMode ""
!insertmacro SetMode "un."

!macro ReadSwitches
  ${GetParameters} $R0
  StrCpy $AllUsers 1
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
!macroend

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "$(Need64)" /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  !insertmacro ReadSwitches
  Call SetMode
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeText)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "$(ModeAll)"
  Pop $RadioAll
  ${NSD_CreateRadioButton} 0 30u 100% 12u "$(ModeMe)"
  Pop $RadioMe
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call SetMode
FunctionEnd

; Stops the setup: the message in words (a box, or only the log with /S) and an exit code.
!macro Fail message code
  DetailPrint "${message}"
  MessageBox MB_ICONSTOP|MB_OK "${message}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

; Fails with code 2 unless FILE (if it exists) can be opened for writing: Windows refuses that
; for a DLL a process has loaded.
!macro RequireWritable file
  ${If} ${FileExists} "${file}"
    ClearErrors
    FileOpen $1 "${file}" a
    ${If} ${Errors}
      StrCpy $0 "${file}"
      !insertmacro Fail "$(InUse)" 2
    ${EndIf}
    FileClose $1
  ${EndIf}
!macroend

; --- installing --------------------------------------------------------------------------------
Section "Install"
  ${If} $AllUsers == 1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      !insertmacro Fail "$(NeedAdmin)" 3
    ${EndIf}
  ${EndIf}

  ; The old bundle stays whole until the new one is complete beside it: first every file that
  ; must go is checked, then the new bundle is written to a folder of its own, and only then the
  ; two change places by renaming.
  StrCpy $R9 "$INSTDIR\${BUNDLE}"
  !insertmacro RequireWritable "$R9\Contents\x86_64-win\${BUNDLE}"
  !insertmacro RequireWritable "$R9\Contents\Resources\moduleinfo.json"
  RMDir /r "$R9.new"
  RMDir /r "$R9.old"
  SetOutPath "$R9.new"
  File /r "${BUNDLE_DIR}\*"
  ; Out of the new folder again: a process's current folder cannot be renamed.
  SetOutPath "$INSTDIR"
  ; (File /r leaves the error flag set for folders it makes; what counts is what arrived.)
  ${IfNot} ${FileExists} "$R9.new\Contents\x86_64-win\${BUNDLE}"
  ${OrIfNot} ${FileExists} "$R9.new\Contents\Resources\moduleinfo.json"
    RMDir /r "$R9.new"
    StrCpy $0 "$R9"
    !insertmacro Fail "$(WriteFailed)" 1
  ${EndIf}
  ${If} ${FileExists} "$R9\*"
    ClearErrors
    Rename "$R9" "$R9.old"
    ${If} ${Errors}
      RMDir /r "$R9.new"
      StrCpy $0 "$R9"
      !insertmacro Fail "$(InUse)" 2
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$R9.new" "$R9"
  ${If} ${Errors}
    Rename "$R9.old" "$R9"
    RMDir /r "$R9.new"
    StrCpy $0 "$R9"
    !insertmacro Fail "$(WriteFailed)" 1
  ${EndIf}
  RMDir /r "$R9.old"

  SetOutPath "$AppDir"
  File "/oname=${PAGE_NAME}" "${PAGE_FILE}"
  File "/oname=README.txt" "${README_FILE}"
  WriteUninstaller "$AppDir\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$AppDir\${PAGE_NAME}"

  ; One entry in the list of installed programs, whatever was installed before.
  ${If} $AllUsers == 1
    StrCpy $1 "/AllUsers"
  ${Else}
    StrCpy $1 "/CurrentUser"
  ${EndIf}
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION_TEXT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "URLInfoAbout" "https://vantri.example/zuzi"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$R9"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$AppDir\uninstall.exe" $1'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$AppDir\uninstall.exe" /S $1'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$R9" "/S=0K" $2 $3 $4
  ${GetSize} "$AppDir" "/S=0K" $5 $3 $4
  IntOp $2 $2 + $5
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $2
SectionEnd

; --- uninstalling ------------------------------------------------------------------------------
Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
  !insertmacro ReadSwitches
  Call un.SetMode
FunctionEnd

Section "Uninstall"
  StrCpy $R9 "$INSTDIR\${BUNDLE}"
  ; Exactly what the setup placed, then the folders it made if they are left empty.
  !insertmacro RequireWritable "$R9\Contents\x86_64-win\${BUNDLE}"
  Delete "$R9\Contents\x86_64-win\${BUNDLE}"
  Delete "$R9\Contents\Resources\moduleinfo.json"
  RMDir "$R9\Contents\x86_64-win"
  RMDir "$R9\Contents\Resources"
  RMDir "$R9\Contents"
  RMDir "$R9"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$AppDir\${PAGE_NAME}"
  Delete "$AppDir\README.txt"
  Delete "$AppDir\uninstall.exe"
  RMDir "$AppDir"
  ${If} $AllUsers == 0
    RMDir "$INSTDIR"
    RMDir "$LOCALAPPDATA\Programs\Common"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
