; The setup program of Halvane for Windows: Halvane.exe (the window), halvane-server.exe (the
; console program and service), halvane-pms.exe and the stand-in Tarnel.dll in Program Files; the
; settings, records and logs in %ProgramData%\Halvane, which upgrades and (unless asked) the
; uninstaller leave alone.
;
; makensis -DVERSION=1.0.0.0 -DTARGET=x86-unicode|amd64-unicode -DBINDIR=<folder with the
;          three programs> -DTARNEL=<the stand-in Tarnel.dll> -DICON=<card.ico> -DOUTFILE=<setup.exe>
;          packaging/windows/Halvane.nsi
;
; Silent use (hotel IT deploying to many desks):
;   setup.exe /S [/D=C:\Folder]    install; /D must come last and names the program folder
;     /SERVICE                     run the server as a Windows service instead of the window
;     /MODE=doorlock|police|member the service's interface mode, and whose port the firewall opens
;     /NOFIREWALL                  no firewall rule
;   uninst.exe /S [/DELETEDATA]    uninstall; /DELETEDATA also deletes %ProgramData%\Halvane
;
; Every command the setup runs (firewall, folder rights, service) is written with its exit code
; to %ProgramData%\Halvane\setup.log.

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include x64.nsh

!define PRODUCT "Halvane"
!define PUBLISHER "Halvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvane"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\Halvane"
!define DATADIR "$APPDATA\Halvane" ; ProgramData: the shell folders are those of all users
!define FIREWALL_RULE "Halvane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!if "${TARGET}" == "amd64-unicode"
  InstallDir "$PROGRAMFILES64\Halvane"
!else
  InstallDir "$PROGRAMFILES\Halvane"
!endif
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Halvane"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var ServiceMode   ; 1: the server runs as a Windows service; 0: desk users open the window
Var Firewall      ; 1: an inbound rule for the mode's port, local subnet only
Var Mode          ; doorlock, police or member
Var DeleteData    ; uninstaller: 1 deletes %ProgramData%\Halvane
Var ServiceBox
Var FirewallBox
Var DeleteBox

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom RunPage RunPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "门锁厂商的 Tarnel.dll"
!define MUI_FINISHPAGE_TEXT "Halvane 已安装到 $INSTDIR。$\r$\n$\r$\n门锁厂商提供的 Tarnel.dll 请复制到该文件夹，与 Halvane.exe 和 halvane-server.exe 放在一起。安装程序附带的 Tarnel.dll 只是模拟发卡器的替身，不能制作真正的门卡；以后的升级不会覆盖厂商的 Tarnel.dll。$\r$\n$\r$\n设置（Option.ini）、发卡记录（Client.db）和日志在 ${DATADIR}。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Halvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动 Halvane"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.DataPage un.DataPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; Appends one line (UTF-16LE) to the setup log in the data folder.
!macro DefineLog PREFIX
Function ${PREFIX}Log
  Exch $0
  Push $1
  CreateDirectory "${DATADIR}"
  ClearErrors
  FileOpen $1 "${DATADIR}\setup.log" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  DetailPrint "$0"
  Pop $1
  Pop $0
FunctionEnd

; Runs a command line, logging it with its exit code.
Function ${PREFIX}Run
  Exch $0
  Push $1
  nsExec::ExecToLog $0
  Pop $1
  Push "run: $0 => $1"
  Call ${PREFIX}Log
  Pop $1
  Pop $0
FunctionEnd

; $R0: a file. Answers in $R1 whether it is our stand-in Tarnel.dll, by its version resource.
Function ${PREFIX}IsStandIn
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $R1 0
  System::Call 'version::GetFileVersionInfoSizeW(w R0, *i .r2) i .r3'
  ${If} $3 > 0
    System::Alloc $3
    Pop $4
    System::Call 'version::GetFileVersionInfoW(w R0, i 0, i r3, p r4) i .r5'
    ${If} $5 <> 0
      System::Call 'version::VerQueryValueW(p r4, w "\StringFileInfo\040904B0\ProductName", *p .r6, *i .r2) i .r5'
      ${If} $5 <> 0
        System::Call '*$6(&w256 .r5)'
        ; "Halvane Tarnel.dll stand-in"
        StrCpy $6 $5 "" -8
        ${If} $6 == "stand-in"
          StrCpy $R1 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $4
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd
!macroend
!insertmacro DefineLog ""
!insertmacro DefineLog "un."

!macro Log TEXT
  Push `${TEXT}`
  Call Log
!macroend
!macro Run COMMAND
  Push `${COMMAND}`
  Call Run
!macroend
!macro UnLog TEXT
  Push `${TEXT}`
  Call un.Log
!macroend
!macro UnRun COMMAND
  Push `${COMMAND}`
  Call un.Run
!macroend

Function .onInit
  SetShellVarContext all
  !if "${TARGET}" == "amd64-unicode"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "此安装程序只能在 64 位 Windows 上运行。"
      Abort
    ${EndIf}
    SetRegView 64
  !endif
  ; An upgrade keeps the way the server ran.
  StrCpy $ServiceMode 0
  ClearErrors
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
    StrCpy $ServiceMode 1
  ${EndIf}
  StrCpy $Firewall 1
  StrCpy $Mode "doorlock"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SERVICE" $0
  ${IfNot} ${Errors}
    StrCpy $ServiceMode 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOFIREWALL" $0
  ${IfNot} ${Errors}
    StrCpy $Firewall 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/MODE=" $0
  ${IfNot} ${Errors}
    ${If} $0 == "doorlock"
    ${OrIf} $0 == "police"
    ${OrIf} $0 == "member"
      StrCpy $Mode $0
    ${Else}
      MessageBox MB_ICONSTOP "/MODE 只能是 doorlock、police 或 member：$0" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function RunPage
  !insertmacro MUI_HEADER_TEXT "运行方式" "选择服务器如何运行，以及是否为它打开防火墙端口。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "不作为服务时，本机的前台用户打开 Halvane 窗口运行服务器，他们可以写入 ${DATADIR}（其中 Option.ini 的管理员密码因此只能防止随意操作）。作为 Windows 服务运行时，只有管理员和服务帐户可以写入该文件夹。"
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "作为 Windows 服务运行（halvane-server.exe，开机自动启动）"
  Pop $ServiceBox
  ${If} $ServiceMode = 1
    ${NSD_Check} $ServiceBox
  ${EndIf}
  ${NSD_CreateCheckbox} 0 64u 100% 12u "在 Windows 防火墙中为接口端口添加入站规则（仅限本地子网）"
  Pop $FirewallBox
  ${If} $Firewall = 1
    ${NSD_Check} $FirewallBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function RunPageLeave
  ${NSD_GetState} $ServiceBox $ServiceMode
  ${NSD_GetState} $FirewallBox $Firewall
  ${If} $ServiceMode = ${BST_CHECKED}
    StrCpy $ServiceMode 1
  ${Else}
    StrCpy $ServiceMode 0
  ${EndIf}
  ${If} $Firewall = ${BST_CHECKED}
    StrCpy $Firewall 1
  ${Else}
    StrCpy $Firewall 0
  ${EndIf}
FunctionEnd

Section "Halvane" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro Log "setup ${VERSION} (${TARGET}) into $INSTDIR, service $ServiceMode, firewall $Firewall, mode $Mode"

  ; An upgrade: the running service lets go of its files first; it is registered again below.
  ClearErrors
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\halvane-server.exe"
    !insertmacro Run '"$INSTDIR\halvane-server.exe" --uninstall-service'
  ${EndIf}

  File "${BINDIR}\Halvane.exe"
  File "${BINDIR}\halvane-server.exe"
  File "${BINDIR}\halvane-pms.exe"
  ; Marks this copy as installed: its program folder is %ProgramData%\Halvane.
  FileOpen $0 "$INSTDIR\halvane-installed" w
  FileWrite $0 "${VERSION}$\r$\n"
  FileClose $0

  ; The hotel's own Tarnel.dll is never replaced: only a missing one or our stand-in.
  StrCpy $R0 "$INSTDIR\Tarnel.dll"
  StrCpy $R1 1
  ${If} ${FileExists} "$R0"
    Call IsStandIn
  ${EndIf}
  ${If} $R1 = 1
    File "${TARNEL}"
    !insertmacro Log "Tarnel.dll: the stand-in installed"
  ${Else}
    !insertmacro Log "Tarnel.dll: the vendor's kept"
  ${EndIf}

  ; The program folder: settings, records and logs. Administrators and SYSTEM only, the desk's
  ; users too when they run the window; the service's account gets its rights when the service
  ; is registered.
  CreateDirectory "${DATADIR}"
  !insertmacro Run 'icacls "${DATADIR}" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F'
  ${If} $ServiceMode = 0
    !insertmacro Run 'icacls "${DATADIR}" /grant *S-1-5-32-545:(OI)(CI)M'
  ${Else}
    ; A desk that ran the window before keeps no write right of its users.
    !insertmacro Run 'icacls "${DATADIR}" /remove:g *S-1-5-32-545'
  ${EndIf}

  ${If} $ServiceMode = 1
    !insertmacro Run '"$INSTDIR\halvane-server.exe" --install-service --mode $Mode'
    ; Serving again at once, not only after the next boot.
    !insertmacro Run 'sc.exe start Halvane'
  ${EndIf}

  ; The firewall: the mode's port as Option.ini sets it (its default otherwise), from the local
  ; subnet only. Replaced, not added twice, on an upgrade.
  !insertmacro Run 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  ${If} $Firewall = 1
    ${If} $Mode == "police"
      ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "PolicePortNo"
      StrCpy $2 8885
    ${ElseIf} $Mode == "member"
      ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "MemberPortNo"
      StrCpy $2 8883
    ${Else}
      ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "DoorlockPortNo"
      StrCpy $2 8886
    ${EndIf}
    IntOp $3 $1 + 0
    ${If} $3 < 1
    ${OrIf} $3 > 65535
      StrCpy $3 $2
    ${EndIf}
    !insertmacro Run 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=$3 remoteip=localsubnet'
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\Halvane.lnk" "$INSTDIR\Halvane.exe" "" "$INSTDIR\Halvane.exe" 0

  WriteUninstaller "$INSTDIR\uninst.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Halvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetShellVarContext all
  !if "${TARGET}" == "amd64-unicode"
    SetRegView 64
  !endif
  StrCpy $DeleteData 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DELETEDATA" $0
  ${IfNot} ${Errors}
    StrCpy $DeleteData 1
  ${EndIf}
FunctionEnd

Function un.DataPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "设置（Option.ini）、发卡记录（Client.db）和日志保存在 ${DATADIR}，默认予以保留，重新安装后继续使用。"
  Pop $0
  ${NSD_CreateCheckbox} 0 32u 100% 12u "同时删除设置、发卡记录和日志"
  Pop $DeleteBox
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $DeleteBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $DeleteData 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro UnLog "uninstall from $INSTDIR, delete data $DeleteData"
  ClearErrors
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
    !insertmacro UnRun '"$INSTDIR\halvane-server.exe" --uninstall-service'
  ${EndIf}
  !insertmacro UnRun 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'

  Delete "$INSTDIR\Halvane.exe"
  Delete "$INSTDIR\halvane-server.exe"
  Delete "$INSTDIR\halvane-pms.exe"
  Delete "$INSTDIR\halvane-installed"
  ; The vendor's Tarnel.dll stays where the hotel put it.
  StrCpy $R0 "$INSTDIR\Tarnel.dll"
  StrCpy $R1 0
  ${If} ${FileExists} "$R0"
    Call un.IsStandIn
  ${EndIf}
  ${If} $R1 = 1
    Delete "$INSTDIR\Tarnel.dll"
  ${EndIf}
  ; What the stand-in kept beside itself (its simulated card, calls and fault setting).
  Delete "$INSTDIR\tarnel-card.txt"
  Delete "$INSTDIR\tarnel-calls.log"
  Delete "$INSTDIR\tarnel-result"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Halvane.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $DeleteData = 1
    RMDir /r "${DATADIR}"
  ${EndIf}
SectionEnd
