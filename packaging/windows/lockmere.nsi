; The Windows installer of Lockmere: one 64-bit setup program that installs for the current
; user only, without an administrator, into %LOCALAPPDATA%\Programs\Lockmere, with a Start
; menu shortcut, an entry in the user's installed programs and the .lmsecure file type, all
; under HKCU. The uninstaller takes away exactly that and leaves the user's logs.
;
; Built by CMake (target lockmere-installer), which passes:
;   VERSION      the program's version, e.g. 1.0.2
;   PROGRAM      lockmere.exe
;   LOADER       WebView2Loader.dll, shipped beside the program
;   ICON         the application icon (.ico)
;   OUTFILE      the setup program to write
;   PUBLISHER    the publisher's name (the one the Linux metainfo gives)
;   TYPE_NAME    the file type's description (the one the Linux MIME type gives)
;   IDENTIFIER   the application identifier, which names a running Lockmere's single
;                instance: its mutex "Local\IDENTIFIER.SID" and its message-only receiving
;                window "IDENTIFIER.SID" (SID: the user's security identifier)
;   RECEIVER     the window class of that receiving window

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lockmere"
!define CLASSES "Software\Classes"
!define PROGID "Lockmere.lmsecure"
!define EXTENSION ".lmsecure"
; The WebView2 runtime registers its version as "pv" under this client of Edge Update.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
; SHChangeNotify: a file type changed.
!define SHCNE_ASSOCCHANGED 0x08000000
!define SHCNF_IDLIST 0
; OpenMutex asks only to wait on it: enough to learn that it exists.
!define SYNCHRONIZE 0x00100000
!define HWND_MESSAGE -3
!define TOKEN_QUERY 0x0008
!define TOKEN_USER_CLASS 1
; Exit statuses of a silent run that refuses to go on.
!define EXIT_RUNNING 3

Name "Lockmere"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lockmere"
; An upgrade goes where the earlier install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be replaced is never skipped: the install stops instead.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Lockmere"
VIAddVersionKey "FileDescription" "Lockmere Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\lockmere.exe"
!define MUI_FINISHPAGE_RUN_TEXT "&Start Lockmere"
!define MUI_WELCOMEPAGE_TEXT "Setup will install Lockmere for you alone, in your own programs folder: no administrator's password is needed.$\r$\n$\r$\nIf Lockmere is open, close it first.$\r$\n$\r$\nClick Install to start the installation."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Both the installer and the uninstaller need to know whether Lockmere runs, so the
; functions are defined once for each ("un." names belong to the uninstaller).
!macro RunningCheck un
  ; $0 = 1 while a Lockmere of this user's session runs: it holds its single-instance mutex
  ; and its receiving window for as long as it runs.
  Function ${un}LockmereRunning
    Push $1
    Push $2
    StrCpy $0 0
    Call ${un}UserSid
    ${If} $2 != ""
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "Local\${IDENTIFIER}.$2") p .r1'
      ${If} $1 P<> 0
        System::Call 'kernel32::CloseHandle(p r1)'
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
    ; The receiving window is message-only: FindWindow does not see it, FindWindowEx below
    ; HWND_MESSAGE does. Any Lockmere of this desktop counts when the SID is unknown.
    ${If} $2 == ""
      System::Call 'user32::FindWindowExW(p ${HWND_MESSAGE}, p 0, w "${RECEIVER}", p 0) p .r1'
    ${Else}
      System::Call 'user32::FindWindowExW(p ${HWND_MESSAGE}, p 0, w "${RECEIVER}", w "${IDENTIFIER}.$2") p .r1'
    ${EndIf}
    ${If} $1 P<> 0
      StrCpy $0 1
    ${EndIf}
    Pop $2
    Pop $1
  FunctionEnd

  ; $2 = the current user's SID as text ("S-1-5-21-..."), or "" when it cannot be read.
  Function ${un}UserSid
    Push $3
    Push $4
    Push $5
    Push $6
    StrCpy $2 ""
    System::Call 'kernel32::GetCurrentProcess() p .r3'
    System::Call 'advapi32::OpenProcessToken(p r3, i ${TOKEN_QUERY}, *p .r4) i .r5'
    ${If} $5 <> 0
      ; TOKEN_USER begins with the pointer to the user's SID.
      System::Call 'advapi32::GetTokenInformation(p r4, i ${TOKEN_USER_CLASS}, p 0, i 0, *i .r5)'
      System::Alloc $5
      Pop $6
      System::Call 'advapi32::GetTokenInformation(p r4, i ${TOKEN_USER_CLASS}, p r6, i r5, *i .r5) i .r3'
      ${If} $3 <> 0
        System::Call '*$6(p .r3)'
        System::Call 'advapi32::ConvertSidToStringSidW(p r3, *p .r5) i .r3'
        ${If} $3 <> 0
          System::Call '*$5(&w${NSIS_MAX_STRLEN} .r2)'
          System::Call 'kernel32::LocalFree(p r5)'
        ${EndIf}
      ${EndIf}
      System::Free $6
      System::Call 'kernel32::CloseHandle(p r4)'
    ${EndIf}
    Pop $6
    Pop $5
    Pop $4
    Pop $3
  FunctionEnd

  ; Files of a running program cannot be replaced or removed safely: ask the user to close
  ; it. A silent run has nobody to ask and fails with its own status instead.
  Function ${un}RefuseWhileRunning
    Push $0
    ${Do}
      Call ${un}LockmereRunning
      ${If} $0 = 0
        ${Break}
      ${EndIf}
      ${If} ${Silent}
        SetErrorLevel ${EXIT_RUNNING}
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Lockmere is running.$\r$\n$\r$\nClose the Lockmere window, then choose Retry." \
        IDRETRY retry
      SetErrorLevel ${EXIT_RUNNING}
      Quit
      retry:
    ${Loop}
    Pop $0
  FunctionEnd
!macroend
!insertmacro RunningCheck ""
!insertmacro RunningCheck "un."

; $0 = the version of the WebView2 runtime, or "" when none is installed. It may be
; installed for the machine (32-bit and 64-bit registry views) or for this user only.
Function WebView2Version
  Push $1
  Push $2
  StrCpy $0 ""
  ${ForEach} $1 1 4 + 1
    ${Select} $1
      ${Case} 1
        ReadRegStr $2 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 2
        ReadRegStr $2 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 3
        ReadRegStr $2 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 4
        ReadRegStr $2 HKCU "Software\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndSelect}
    ; A removed runtime may leave its key behind with this version.
    ${If} $2 != ""
    ${AndIf} $2 != "0.0.0.0"
      StrCpy $0 $2
      ${Break}
    ${EndIf}
  ${Next}
  Pop $2
  Pop $1
FunctionEnd

Function .onInit
  SetShellVarContext current
  SetRegView 64
  Call RefuseWhileRunning
FunctionEnd

Section "Lockmere"
  ; The user may have started Lockmere while the pages were shown.
  Call RefuseWhileRunning

  SetOutPath "$INSTDIR"
  File "/oname=lockmere.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Lockmere.lnk" "$INSTDIR\lockmere.exe" "" "$INSTDIR\lockmere.exe" 0

  ; The file type for this user: .lmsecure names the ProgID, whose open command hands the
  ; file's path to Lockmere (a running window takes it over).
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "${TYPE_NAME}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$\"$INSTDIR\lockmere.exe$\",0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" "$\"$INSTDIR\lockmere.exe$\" $\"%1$\""
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i ${SHCNF_IDLIST}, p 0, p 0)'

  ; Lockmere's window is drawn by the WebView2 runtime. Without it Lockmere is still
  ; installed, and starts once the runtime is there.
  Call WebView2Version
  ${If} $0 == ""
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed. Lockmere needs it to show its window."
    DetailPrint "Get it from Microsoft: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "Lockmere needs the Microsoft Edge WebView2 Runtime to show its window, and it is not installed on this computer.$\r$\n$\r$\nWindows 11 includes it. On other versions of Windows, get the Evergreen Runtime from Microsoft:$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nLockmere is installed and starts once the runtime is there." \
      /SD IDOK
  ${Else}
    DetailPrint "WebView2 Runtime $0 found."
  ${EndIf}

  ; Last, when everything it names is in place: the entry in the installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lockmere"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\lockmere.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, the unit the list of installed programs expects.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext current
  SetRegView 64
  Call un.RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  Call un.RefuseWhileRunning

  Delete "$INSTDIR\lockmere.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$SMPROGRAMS\Lockmere.lnk"

  ; The file type goes only where it still belongs to this Lockmere: another program may
  ; have taken .lmsecure over since.
  ReadRegStr $0 HKCU "${CLASSES}\${PROGID}\shell\open\command" ""
  ${If} $0 == "$\"$INSTDIR\lockmere.exe$\" $\"%1$\""
    DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  ${EndIf}
  ReadRegStr $0 HKCU "${CLASSES}\${EXTENSION}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\${EXTENSION}" ""
  ${EndIf}
  DeleteRegValue HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i ${SHCNF_IDLIST}, p 0, p 0)'

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: whatever else the user put there stays.
  RMDir "$INSTDIR"
SectionEnd
