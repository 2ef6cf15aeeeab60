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
;     /MODE=doorlock|police|member the interface mode (the service's, or the window shortcut's),
;                                  and whose port the firewall opens; an upgrade keeps the
;                                  installed mode when /MODE is not given
;     /NOFIREWALL                  no firewall rule
;   uninst.exe /S [/DELETEDATA] _?=<program folder>
;                                  uninstall and wait for it to finish; /DELETEDATA also deletes
;                                  %ProgramData%\Halvane. With _?= the uninstaller runs where it
;                                  lies and cannot delete itself: uninst.exe and the program
;                                  folder remain, to be removed afterwards.
;
; Every command the setup runs (firewall, folder rights, service, event source) is written with
; its exit code to %ProgramData%\Halvane\setup.log (UTF-16LE with a byte-order mark, which
; Notepad and `type` in a Chinese console both read).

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
!include StrFunc.nsh
${StrStr}

!define PRODUCT "Halvane"
!define PUBLISHER "Halvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvane"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\Halvane"
!define DATADIR "$APPDATA\Halvane" ; ProgramData: the shell folders are those of all users
!define FIREWALL_RULE "Halvane"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Halvane"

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
Var Port          ; the mode's port, as Option.ini sets it or its default
Var DeleteData    ; uninstaller: 1 deletes %ProgramData%\Halvane
Var ServiceBox
Var FirewallBox
Var DoorlockBox
Var PoliceBox
Var MemberBox
Var DeleteBox
Var FinishNote    ; the finish page's line on how the server runs

!insertmacro MUI_PAGE_WELCOME
; The button reads 我接受(I); the language file's own text names another label.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "如果你接受许可证的条款，请点击 [我接受(I)] 继续安装。你必须接受后才能安装 $(^NameDA)。"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom RunPage RunPageLeave
!insertmacro MUI_PAGE_INSTFILES
; The data folder's sentence comes before the longer one on the vendor's DLL, and the large text
; area leaves room for all of it beside the box that starts the window.
!define MUI_FINISHPAGE_TITLE "Halvane 安装完成"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "Halvane 已安装到 $INSTDIR。$FinishNote$\r$\n$\r$\n设置（Option.ini）、发卡记录（Client.db）和日志在 ${DATADIR}。$\r$\n$\r$\n请把门锁厂商的 Tarnel.dll 复制到程序文件夹：附带的只是模拟发卡器，不能制作门卡。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Halvane.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "--mode $Mode"
!define MUI_FINISHPAGE_RUN_TEXT "启动 Halvane"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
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
  Push $2
  CreateDirectory "${DATADIR}"
  ClearErrors
  FileOpen $1 "${DATADIR}\setup.log" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END $2
    ${If} $2 = 0
      FileWriteWord $1 0xFEFF
    ${EndIf}
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  DetailPrint "$0"
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; A setup.log that an earlier release wrote without a byte-order mark gets one, its lines kept.
Function ${PREFIX}MarkLog
  Push $0
  Push $1
  Push $2
  ClearErrors
  FileOpen $0 "${DATADIR}\setup.log" r
  ${IfNot} ${Errors}
    FileReadWord $0 $1
    FileClose $0
    ${IfNot} ${Errors}
    ${AndIf} $1 <> 0xFEFF
      Rename "${DATADIR}\setup.log" "${DATADIR}\setup.log.old"
      FileOpen $0 "${DATADIR}\setup.log.old" r
      FileOpen $1 "${DATADIR}\setup.log" w
      FileWriteWord $1 0xFEFF
      ${Do}
        ClearErrors
        FileReadWord $0 $2
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        FileWriteWord $1 $2
      ${Loop}
      FileClose $1
      FileClose $0
      Delete "${DATADIR}\setup.log.old"
    ${EndIf}
  ${EndIf}
  Pop $2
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

; $0: the mode. Answers in $Port the mode's port as Option.ini sets it, its default otherwise.
Function ModePort
  Push $1
  Push $2
  ${If} $0 == "police"
    ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "PolicePortNo"
    StrCpy $2 8885
  ${ElseIf} $0 == "member"
    ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "MemberPortNo"
    StrCpy $2 8883
  ${Else}
    ReadINIStr $1 "${DATADIR}\Option.ini" "SysOption" "DoorlockPortNo"
    StrCpy $2 8886
  ${EndIf}
  IntOp $Port $1 + 0
  ${If} $Port < 1
  ${OrIf} $Port > 65535
    StrCpy $Port $2
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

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
  ; An upgrade keeps the installed mode: the one the last setup recorded, else the service's.
  StrCpy $Mode "doorlock"
  ClearErrors
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Mode"
  ${If} $1 == "police"
  ${OrIf} $1 == "member"
  ${OrIf} $1 == "doorlock"
    StrCpy $Mode $1
  ${ElseIf} $ServiceMode = 1
    ${StrStr} $1 $0 "--mode police"
    ${If} $1 != ""
      StrCpy $Mode "police"
    ${EndIf}
    ${StrStr} $1 $0 "--mode member"
    ${If} $1 != ""
      StrCpy $Mode "member"
    ${EndIf}
  ${EndIf}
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
  !insertmacro MUI_HEADER_TEXT "运行方式" "选择接口、服务器如何运行，以及是否为它打开防火墙端口。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 2u 36u 10u "接口："
  Pop $0
  ${NSD_CreateRadioButton} 40u 0 60u 12u "门锁"
  Pop $DoorlockBox
  ${NSD_CreateRadioButton} 100u 0 60u 12u "公安"
  Pop $PoliceBox
  ${NSD_CreateRadioButton} 160u 0 60u 12u "会员卡"
  Pop $MemberBox
  ${If} $Mode == "police"
    ${NSD_Check} $PoliceBox
  ${ElseIf} $Mode == "member"
    ${NSD_Check} $MemberBox
  ${Else}
    ${NSD_Check} $DoorlockBox
  ${EndIf}
  ${NSD_OnClick} $DoorlockBox RunPageMode
  ${NSD_OnClick} $PoliceBox RunPageMode
  ${NSD_OnClick} $MemberBox RunPageMode
  ${NSD_CreateCheckbox} 0 18u 100% 12u "作为 Windows 服务运行（halvane-server.exe，开机自动启动）"
  Pop $ServiceBox
  ${If} $ServiceMode = 1
    ${NSD_Check} $ServiceBox
  ${EndIf}
  ${NSD_CreateLabel} 0 32u 100% 44u "作为服务时，开始菜单不放窗口（它会与服务争用端口），而放日志文件夹、设置文件（Option.ini，需管理员）和服务状态；只有管理员和服务帐户可以写入 ${DATADIR}。不作为服务时，前台用户从开始菜单打开 Halvane 窗口，他们可以写入该文件夹（Option.ini 的管理员密码因此只能防止随意操作）。"
  Pop $0
  ${NSD_CreateCheckbox} 0 80u 100% 12u ""
  Pop $FirewallBox
  ${If} $Firewall = 1
    ${NSD_Check} $FirewallBox
  ${EndIf}
  Call RunPageFirewallText
  nsDialogs::Show
FunctionEnd

; The firewall box names the port of the mode chosen and the scope of the rule.
Function RunPageFirewallText
  Push $0
  StrCpy $0 $Mode
  Call ModePort
  ${NSD_SetText} $FirewallBox "在 Windows 防火墙中打开 TCP 端口 $Port（入站，仅限本地子网）"
  Pop $0
FunctionEnd

Function RunPageMode
  Pop $0
  ${NSD_GetState} $PoliceBox $0
  ${NSD_GetState} $MemberBox $1
  ${If} $0 = ${BST_CHECKED}
    StrCpy $Mode "police"
  ${ElseIf} $1 = ${BST_CHECKED}
    StrCpy $Mode "member"
  ${Else}
    StrCpy $Mode "doorlock"
  ${EndIf}
  Call RunPageFirewallText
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

; A service install offers no window to start: it would only find the service's port taken.
Function FinishPageShow
  ${If} $ServiceMode = 1
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Section "Halvane" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call MarkLog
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

  ; The service's entries in the Application log show their texts from halvane-server.exe's
  ; message table (--install-service registers the same).
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\halvane-server.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
  ${If} $ServiceMode = 1
    !insertmacro Run '"$INSTDIR\halvane-server.exe" --install-service --mode $Mode'
    ; Serving again at once, not only after the next boot.
    !insertmacro Run 'sc.exe start Halvane'
  ${EndIf}

  ; The firewall: the mode's port as Option.ini sets it (its default otherwise), from the local
  ; subnet only. Replaced, not added twice, on an upgrade.
  !insertmacro Run 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  ${If} $Firewall = 1
    StrCpy $0 $Mode
    Call ModePort
    !insertmacro Run 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=$Port remoteip=localsubnet'
  ${EndIf}

  ; The window in the mode chosen; with the service, what an operator of it needs instead (the
  ; window would only find the service's port taken). An upgrade that changes the way the
  ; server runs takes the other way's entries away.
  Delete "$SMPROGRAMS\Halvane.lnk"
  RMDir /r "$SMPROGRAMS\Halvane"
  ${If} $ServiceMode = 0
    CreateShortcut "$SMPROGRAMS\Halvane.lnk" "$INSTDIR\Halvane.exe" "--mode $Mode" "$INSTDIR\Halvane.exe" 0
    StrCpy $FinishNote ""
  ${Else}
    CreateDirectory "$SMPROGRAMS\Halvane"
    CreateShortcut "$SMPROGRAMS\Halvane\Halvane 日志.lnk" "${DATADIR}"
    CreateShortcut "$SMPROGRAMS\Halvane\Halvane 设置 (Option.ini).lnk" "$WINDIR\notepad.exe" '"${DATADIR}\Option.ini"'
    CreateShortcut "$SMPROGRAMS\Halvane\Halvane 服务状态.lnk" "$SYSDIR\services.msc"
    StrCpy $FinishNote "服务器作为 Windows 服务运行。"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninst.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Halvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  ; _?= keeps the uninstaller where it lies, so that the command returns only once it has
  ; finished (otherwise it copies itself away and returns at once).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Mode" "$Mode"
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
  !insertmacro MUI_HEADER_TEXT "设置和记录" "选择是否同时删除设置、发卡记录和日志。"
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
  Call un.MarkLog
  !insertmacro UnLog "uninstall from $INSTDIR, delete data $DeleteData"
  ClearErrors
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
    !insertmacro UnRun '"$INSTDIR\halvane-server.exe" --uninstall-service'
  ${EndIf}
  !insertmacro UnRun 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"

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
  ; The stand-in's card, calls and fault setting lie in the data folder when the program hands
  ; it that folder; the service names its folder with --home and so leaves the stand-in to keep
  ; them beside itself, where a vendor's library never writes these names.
  Delete "$INSTDIR\tarnel-card.txt"
  Delete "$INSTDIR\tarnel-calls.log"
  Delete "$INSTDIR\tarnel-result"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Halvane.lnk"
  RMDir /r "$SMPROGRAMS\Halvane"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $DeleteData = 1
    RMDir /r "${DATADIR}"
  ${EndIf}
SectionEnd
