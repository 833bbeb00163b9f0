; Pelorin's setup program for 64-bit Windows (NSIS 3).
;
;   makensis -DVERSION=1.5.0 -DSTAGE=<folder with pelorin.exe, its DLLs and plugins>
;            -DFILELIST=<uninstall list> -DICON=<pelorin.ico> -DOUTFILE=<setup.exe> pelorin.nsi
;
; FILELIST is an NSIS include with one `Delete "$INSTDIR\<file>"` per installed file and one
; `RMDir "$INSTDIR\<folder>"` per folder, deepest first: the uninstaller removes exactly what
; was installed. It never touches HKCU\Software\kestova, where the shopper's settings live.
;
; setup.exe /S installs silently; "<install folder>\uninstall.exe" /S removes silently.
; setup.exe /S /D=<folder> installs into another folder inside Program Files; a folder outside
; it is refused (exit code 2, nothing written).

!macro Require NAME
  !ifndef ${NAME}
    !error "define ${NAME} (makensis -D${NAME}=...)"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require STAGE
!insertmacro Require FILELIST
!insertmacro Require ICON
!insertmacro Require OUTFILE

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Pelorin"
!define PUBLISHER "kestova"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelorin"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The finish page offers no "run Pelorin": the setup program runs elevated, and anything it
; starts would run as administrator, reading the network and the clipboard and keeping the
; shopper's account under the administrator's registry. Handing the start to the desktop shell
; instead is no documented guarantee (without a running shell it starts elevated too). The
; shopper starts Pelorin from the Start menu, as their own account.
!define MUI_FINISHPAGE_TEXT "${PRODUCT} 已安装到这台电脑。$\r$\n$\r$\n请从“开始”菜单打开 ${PRODUCT}。$\r$\n$\r$\n单击“完成”关闭此向导。"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; The program folder must never be writable by other users: the program loads its DLLs from
; it, and qt.conf makes it Qt's prefix, so Qt loads plugins from it too. Inside Program Files
; only administrators may write, and what is installed inherits that; a folder elsewhere (such
; as C:\Pelorin, which inherits "Authenticated Users: Modify" from C:\, or one another user
; made beforehand, with DLLs of their own in it) cannot be made safe by the setup program, so it
; is refused. The folder is compared in its full form, so "..\" cannot lead out of Program Files
; (NSIS's own GetFullPathName fails for a folder that does not exist yet: Windows' is called).
; Pushes 1 when $INSTDIR is a folder inside Program Files, else 0.
Function InstallFolderAllowed
  Push $0
  Push $1
  Push $2
  Push $3
  System::Call 'kernel32::GetFullPathNameW(w "$INSTDIR", i ${NSIS_MAX_STRLEN}, w .r0, p 0) i .r3'
  StrLen $1 "$PROGRAMFILES64\"
  StrCpy $2 $0 $1
  ; StrCmp ignores case, as Windows does for folder names.
  ${If} $3 > 0
  ${AndIf} $3 < ${NSIS_MAX_STRLEN}
  ${AndIf} $2 == "$PROGRAMFILES64\"
  ${AndIf} $0 != "$PROGRAMFILES64\"
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

!define REFUSED_FOLDER "${PRODUCT} 只能安装在“$PROGRAMFILES64”里面：其他文件夹可能允许其他用户改写程序文件。$\n$\n请选择“$PROGRAMFILES64”里的文件夹，例如“$PROGRAMFILES64\${PRODUCT}”。"

Function DirectoryLeave
  Call InstallFolderAllowed
  Pop $0
  ${If} $0 != 1
    MessageBox MB_ICONEXCLAMATION|MB_OK "${REFUSED_FOLDER}"
    Abort
  ${EndIf}
FunctionEnd

; A 64-bit setup program runs on 64-bit Windows only, and sees the 64-bit registry.
Function .onInit
  SetRegView 64
  ; A silent install has no directory page: a folder given with /D is checked here.
  ${If} ${Silent}
    Call InstallFolderAllowed
    Pop $0
    ${If} $0 != 1
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${PRODUCT}"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\pelorin.exe" "" "$INSTDIR\pelorin.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelorin.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; HKCU\Software\kestova (settings, accounts) stays for a later install.
SectionEnd
