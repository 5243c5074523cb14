; The Windows installer: a per-user install (no administrator rights) under the user's local programs
; folder, a Start menu entry, an uninstaller listed among the installed programs, and a check for the
; WebView2 runtime the window needs. makensis is given BRENNAVOX_VERSION, BRENNAVOX_EXE, BRENNAVOX_LOADER,
; BRENNAVOX_ICON and BRENNAVOX_OUT on its command line (see src/platform/windows/CMakeLists.txt).
; A 64-bit installer, like the program it installs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Brennavox"
!define IDENTIFIER "com.brennavox.app"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The WebView2 runtime's client key: per machine (64-bit and 32-bit views) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${BRENNAVOX_OUT}"
Icon "${BRENNAVOX_ICON}"
UninstallIcon "${BRENNAVOX_ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${BRENNAVOX_VERSION}"

VIProductVersion "${BRENNAVOX_VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "brennavox"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${BRENNAVOX_VERSION}"
VIAddVersionKey "ProductVersion" "${BRENNAVOX_VERSION}"
VIAddVersionKey "LegalCopyright" "brennavox"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Offers the runtime's download page when no WebView2 runtime is installed.
Function CheckWebView2
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 found
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 found
  ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 found
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed.$\r$\n$\r$\nOpen Microsoft's download page for it now?" /SD IDNO IDNO done
  ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  Goto done
found:
  DetailPrint "WebView2 Runtime $0 found"
done:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=brennavox.exe" "${BRENNAVOX_EXE}"
  File "/oname=WebView2Loader.dll" "${BRENNAVOX_LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\brennavox.exe" "" "$INSTDIR\brennavox.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${BRENNAVOX_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "brennavox"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brennavox.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckWebView2
SectionEnd

; The web profile (%LOCALAPPDATA%\com.brennavox.app) is the user's data and stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\brennavox.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
