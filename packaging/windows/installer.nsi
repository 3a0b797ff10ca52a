; The Windows installer (NSIS 3, makensis). scripts/release.sh passes:
;   VERSION (x.y.z), VERSION_TEXT (x.y.z or x.y.z-dirty), BUNDLE_DIR (the staged "Vantri Zuzi.vst3"),
;   PAGE_FILE (the self-contained receiver page), README_FILE, LICENSE_FILE, NOTICES_FILE (CRLF text),
;   OUT_FILE. The product icon and the welcome picture are in icons/ beside this file (makensis
;   works in the script's folder).
; Switches: /S silent; /CurrentUser installs for this user only (no administrator rights), into
; %LOCALAPPDATA%\Programs\Common\VST3; /AllUsers (the default) into Common Files\VST3.
; /ReplaceOther: an install of the other kind (all users / this user) is uninstalled first; without
; it a silent setup refuses (exit 4), the pages ask. /WaitInUse=N: silent, a bundle in use is tried
; again every second for N seconds (what Retry does on the pages) before giving up with exit 2.
; Exit codes: 0 done, 1 cancelled or failed, 2 a file to replace is in use, 3 all users without
; administrator rights, 4 the other kind of install is there (no /ReplaceOther), 5 that one is for
; all users and this setup has no administrator rights to remove it.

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
BrandingText " "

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
Var Vst3Dir       ; the shared VST3 folder; $INSTDIR is the bundle inside it
Var RadioAll
Var RadioMe
Var ReplaceOther  ; 1: an install of the other kind may be uninstalled first
Var WaitLeft      ; seconds a silent run still waits for a bundle in use
Var OtherExists   ; from OtherInstall: 1 if the other kind is installed
Var OtherBundle
Var OtherAppDir
Var OtherSwitch

!define MUI_ICON "icons/zuzi.ico"
!define MUI_UNICON "icons/zuzi.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "icons/wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "icons/wizard.bmp"
!define MUI_ABORTWARNING
; The language chosen at install time, for the uninstaller (and the next setup) to use again.
!define MUI_LANGDLL_REGISTRY_ROOT SHCTX
!define MUI_LANGDLL_REGISTRY_KEY "${UNINST_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(OpenPage)"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenPage
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnConfirmText)"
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
LangString InUse ${LANG_ENGLISH} "$\"$0$\" is in use, most likely because a DAW has the plug-in loaded.$\r$\n$\r$\nThe installed version is intact: nothing has been changed.$\r$\n$\r$\nClose the DAW (or remove the plug-in from every track) and press Retry, or press Cancel to stop here."
LangString InUse ${LANG_RUSSIAN} "Файл $\"$0$\" занят — скорее всего, плагин загружен в DAW.$\r$\n$\r$\nУстановленная версия цела: ничего не изменено.$\r$\n$\r$\nЗакройте DAW (или уберите плагин со всех дорожек) и нажмите «Повторить» или нажмите «Отмена», чтобы остановиться."
LangString WelcomeText ${LANG_ENGLISH} "This installs the ${PRODUCT} ${VERSION_TEXT} VST3 plug-in and its receiver page.$\r$\n$\r$\nOn a track or bus the plug-in passes the audio through unchanged and streams a copy to the receiver page in a browser on this computer (127.0.0.1 only; nothing leaves the computer).$\r$\n$\r$\nClose your DAW before you continue."
LangString WelcomeText ${LANG_RUSSIAN} "Будут установлены VST3-плагин ${PRODUCT} ${VERSION_TEXT} и его страница-приёмник.$\r$\n$\r$\nНа дорожке или шине плагин пропускает звук без изменений и передаёт его копию странице-приёмнику в браузере на этом компьютере (только 127.0.0.1; ничего не покидает компьютер).$\r$\n$\r$\nПеред продолжением закройте DAW."
LangString FinishText ${LANG_ENGLISH} "Installed in $INSTDIR$\r$\n$\r$\nNext: let your DAW rescan its VST3 plug-ins and put ${PRODUCT} on a track. In its window press $\"Получить код$\" and type the code into the receiver page (Start menu)."
LangString FinishText ${LANG_RUSSIAN} "Установлено в $INSTDIR$\r$\n$\r$\nДальше: пусть DAW заново найдёт VST3-плагины; поставьте ${PRODUCT} на дорожку. В его окне нажмите «Получить код» и введите код на странице-приёмнике (меню «Пуск»)."
LangString OpenPage ${LANG_ENGLISH} "Open the receiver page"
LangString OpenPage ${LANG_RUSSIAN} "Открыть страницу-приёмник"
LangString UnConfirmText ${LANG_ENGLISH} "The plug-in bundle below, the receiver page and its Start-menu entry will be removed. Other plug-ins in the VST3 folder are not touched."
LangString UnConfirmText ${LANG_RUSSIAN} "Будут удалены папка плагина (ниже), страница-приёмник и её ярлык в меню «Пуск». Другие плагины в папке VST3 не затрагиваются."
LangString OtherAll ${LANG_ENGLISH} "for all users"
LangString OtherAll ${LANG_RUSSIAN} "для всех пользователей"
LangString OtherMe ${LANG_ENGLISH} "for one user"
LangString OtherMe ${LANG_RUSSIAN} "для одного пользователя"
LangString OtherAsk ${LANG_ENGLISH} "${PRODUCT} is already installed $1:$\r$\n$OtherBundle$\r$\n$\r$\nTwo copies would show up twice in the DAW. Replace it? That copy is uninstalled first."
LangString OtherAsk ${LANG_RUSSIAN} "${PRODUCT} уже установлен $1:$\r$\n$OtherBundle$\r$\n$\r$\nДве копии появятся в DAW дважды. Заменить? Та копия будет сначала удалена."
LangString OtherRefused ${LANG_ENGLISH} "${PRODUCT} is already installed $1, in $\"$OtherBundle$\". Nothing was changed. Run the setup with /ReplaceOther to replace it, or uninstall it first."
LangString OtherRefused ${LANG_RUSSIAN} "${PRODUCT} уже установлен $1, в $\"$OtherBundle$\". Ничего не изменено. Запустите установку с ключом /ReplaceOther, чтобы заменить его, или сначала удалите его."
LangString OtherNeedAdmin ${LANG_ENGLISH} "${PRODUCT} is already installed for all users, in $\"$OtherBundle$\". Removing it needs administrator rights. Nothing was changed: install for all users instead, or uninstall that copy as an administrator first."
LangString OtherNeedAdmin ${LANG_RUSSIAN} "${PRODUCT} уже установлен для всех пользователей, в $\"$OtherBundle$\". Для его удаления нужны права администратора. Ничего не изменено: установите для всех пользователей или сначала удалите ту копию от имени администратора."
LangString OtherFailed ${LANG_ENGLISH} "The copy in $\"$OtherBundle$\" could not be uninstalled (code $0). Nothing of this version was installed; uninstall that copy from Installed apps and run the setup again."
LangString OtherFailed ${LANG_RUSSIAN} "Не удалось удалить копию в $\"$OtherBundle$\" (код $0). Эта версия не установлена; удалите ту копию в разделе «Установленные приложения» и запустите установку снова."
LangString NeedAdmin ${LANG_ENGLISH} "Installing for all users needs administrator rights. Run the setup as administrator, or choose $\"For me only$\" (/CurrentUser)."
LangString NeedAdmin ${LANG_RUSSIAN} "Для установки для всех пользователей нужны права администратора. Запустите установку от имени администратора или выберите $\"Только для меня$\" (/CurrentUser)."
LangString Need64 ${LANG_ENGLISH} "${PRODUCT} needs 64-bit Windows (x64). This computer runs a 32-bit Windows."
LangString Need64 ${LANG_RUSSIAN} "${PRODUCT} работает только в 64-разрядной Windows (x64). На этом компьютере 32-разрядная Windows."
LangString WriteFailed ${LANG_ENGLISH} "Could not write $\"$0$\". Nothing was changed: the installed version is still whole."
LangString WriteFailed ${LANG_RUSSIAN} "Не удалось записать $\"$0$\". Ничего не изменено: установленная версия осталась целой."

; --- the two modes ---------------------------------------------------------------------------
!macro ModeFunctions un
Function ${un}SetMode  ; from $AllUsers: the shell folders, registry hive and target folders
  SetRegView 64
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $Vst3Dir "$COMMONFILES64\VST3"
    StrCpy $AppDir "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $Vst3Dir "$LOCALAPPDATA\Programs\Common\VST3"
    StrCpy $AppDir "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  StrCpy $INSTDIR "$Vst3Dir\${BUNDLE}"
FunctionEnd

; Fails with code 2 unless the file named by $0 (if it exists) can be opened for writing: Windows
; refuses that for a DLL a process has loaded. Retry tries again; a silent run retries by itself
; while /WaitInUse has seconds left.
Function ${un}RequireWritable
  ${IfNot} ${FileExists} "$0"
    Return
  ${EndIf}
  retry:
  ClearErrors
  FileOpen $1 "$0" a
  ${IfNot} ${Errors}
    FileClose $1
    Return
  ${EndIf}
  ${If} ${Silent}
  ${AndIf} $WaitLeft > 0
    IntOp $WaitLeft $WaitLeft - 1
    Sleep 1000
    Goto retry
  ${EndIf}
  MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$(InUse)" /SD IDCANCEL IDRETRY retry
  DetailPrint "$(InUse)"
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro ModeFunctions ""
!insertmacro ModeFunctions "un."

!macro ReadSwitches
  ${GetParameters} $R0
  StrCpy $AllUsers 1
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  StrCpy $ReplaceOther 0
  ClearErrors
  ${GetOptions} $R0 "/ReplaceOther" $R1
  ${IfNot} ${Errors}
    StrCpy $ReplaceOther 1
  ${EndIf}
  StrCpy $WaitLeft 0
  ClearErrors
  ${GetOptions} $R0 "/WaitInUse=" $R1
  ${IfNot} ${Errors}
    IntOp $WaitLeft $R1 + 0
  ${EndIf}
!macroend

; Where the other kind of install (all users / this user) is, if there is one: $OtherExists,
; $OtherBundle, $OtherAppDir, $OtherSwitch (its uninstaller's switch) and $1 (its kind, in words).
Function OtherInstall
  IntOp $AllUsers 1 - $AllUsers
  Call SetMode
  StrCpy $OtherBundle $INSTDIR
  StrCpy $OtherAppDir $AppDir
  StrCpy $OtherExists 0
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "DisplayName"
  ${If} $0 != ""
  ${OrIf} ${FileExists} "$OtherBundle\Contents\x86_64-win\${BUNDLE}"
    StrCpy $OtherExists 1
  ${EndIf}
  ${If} $AllUsers == 1
    StrCpy $OtherSwitch "/AllUsers"
    StrCpy $1 "$(OtherAll)"
  ${Else}
    StrCpy $OtherSwitch "/CurrentUser"
    StrCpy $1 "$(OtherMe)"
  ${EndIf}
  IntOp $AllUsers 1 - $AllUsers
  Call SetMode
FunctionEnd

!macro IsAdmin var
  UserInfo::GetAccountType
  Pop ${var}
!macroend

Function .onInit
  !insertmacro ReadSwitches
  ; A setup with pages offers the kind already installed, when only that one is.
  ${IfNot} ${Silent}
  ${AndIf} $AllUsers == 1
    Call OtherInstall
    ReadRegStr $2 HKLM "${UNINST_KEY}" "DisplayName"
    ${If} $OtherExists == 1
    ${AndIf} $2 == ""
      StrCpy $AllUsers 0
    ${EndIf}
  ${EndIf}
  Call SetMode
  !insertmacro MUI_LANGDLL_DISPLAY
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "$(Need64)" /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
FunctionEnd

Function OpenPage
  ExecShell "open" "$AppDir\${PAGE_NAME}"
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
  ; The other kind of install would be a second copy in the DAW and a second entry: asked here,
  ; so that No leaves the choice open.
  Call OtherInstall
  ${If} $OtherExists == 1
    ${If} $AllUsers == 0
      !insertmacro IsAdmin $0
      ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP|MB_OK "$(OtherNeedAdmin)"
        Abort
      ${EndIf}
    ${EndIf}
    MessageBox MB_ICONQUESTION|MB_YESNO "$(OtherAsk)" IDYES replace
    Abort
    replace:
    StrCpy $ReplaceOther 1
  ${EndIf}
FunctionEnd

; Stops the setup: the message in words (a box, or only the log with /S) and an exit code.
!macro Fail message code
  DetailPrint "${message}"
  MessageBox MB_ICONSTOP|MB_OK "${message}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

!macro RequireWritable un file
  StrCpy $0 "${file}"
  Call ${un}RequireWritable
!macroend

; --- installing --------------------------------------------------------------------------------
Section "Install"
  !insertmacro IsAdmin $R8
  ${If} $AllUsers == 1
  ${AndIf} $R8 != "Admin"
    !insertmacro Fail "$(NeedAdmin)" 3
  ${EndIf}
  Call OtherInstall
  ${If} $OtherExists == 1
    ${If} $ReplaceOther != 1
      !insertmacro Fail "$(OtherRefused)" 4
    ${EndIf}
    ${If} $AllUsers == 0
    ${AndIf} $R8 != "Admin"
      !insertmacro Fail "$(OtherNeedAdmin)" 5
    ${EndIf}
  ${EndIf}

  ; The old bundle stays whole until the new one is complete beside it: first every file that
  ; must go is checked, then the new bundle is written to a folder of its own, and only then the
  ; two change places by renaming.
  StrCpy $R9 "$INSTDIR"
  ${If} $OtherExists == 1
    !insertmacro RequireWritable "" "$OtherBundle\Contents\x86_64-win\${BUNDLE}"
  ${EndIf}
  !insertmacro RequireWritable "" "$R9\Contents\x86_64-win\${BUNDLE}"
  !insertmacro RequireWritable "" "$R9\Contents\Resources\moduleinfo.json"
  ${If} $OtherExists == 1
    DetailPrint "$OtherBundle: $OtherAppDir\uninstall.exe /S $OtherSwitch"
    ; _?= keeps the uninstaller in place, so that this waits for it; it cannot remove itself then.
    ClearErrors
    ExecWait '"$OtherAppDir\uninstall.exe" /S $OtherSwitch _?=$OtherAppDir' $0
    ${If} ${Errors}
      StrCpy $0 "-"
    ${EndIf}
    ${If} $0 == 2
      StrCpy $0 "$OtherBundle"
      !insertmacro Fail "$(InUse)" 2
    ${ElseIf} $0 != 0
      !insertmacro Fail "$(OtherFailed)" 1
    ${EndIf}
    Delete "$OtherAppDir\uninstall.exe"
    RMDir "$OtherAppDir"
  ${EndIf}
  RMDir /r "$R9.new"
  RMDir /r "$R9.old"
  SetOutPath "$R9.new"
  File /r "${BUNDLE_DIR}\*"
  ; Out of the new folder again: a process's current folder cannot be renamed.
  SetOutPath "$Vst3Dir"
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
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES_FILE}"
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
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$AppDir\uninstall.exe,0"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallerLanguage" $LANGUAGE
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
  !insertmacro ReadSwitches
  Call un.SetMode
  ; (after the mode: the language is in that mode's hive)
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
  StrCpy $R9 "$INSTDIR"
  ; Exactly what the setup placed, then the folders it made if they are left empty.
  !insertmacro RequireWritable "un." "$R9\Contents\x86_64-win\${BUNDLE}"
  Delete "$R9\Contents\x86_64-win\${BUNDLE}"
  Delete "$R9\Contents\Resources\moduleinfo.json"
  RMDir "$R9\Contents\x86_64-win"
  RMDir "$R9\Contents\Resources"
  RMDir "$R9\Contents"
  RMDir "$R9"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$AppDir\${PAGE_NAME}"
  Delete "$AppDir\README.txt"
  Delete "$AppDir\LICENSE.txt"
  Delete "$AppDir\THIRD-PARTY-NOTICES.txt"
  Delete "$AppDir\uninstall.exe"
  RMDir "$AppDir"
  ${If} $AllUsers == 0
    RMDir "$Vst3Dir"
    RMDir "$LOCALAPPDATA\Programs\Common"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
