; Installer of the Zenth Roleplay launcher for one Windows user, built with makensis by
; cmake/DistribucionWindows.cmake:
;   makensis -DVERSION=1.0.1 -DDIST=<dist folder> -DICONO=<ico> -DSALIDA=<installer.exe> instalador.nsi
;
; Installs into %LOCALAPPDATA%\Programs\ without administrator rights, so that the launcher can
; replace its own executable when it updates itself. Silent use:
;   instalador.exe /S [/D=<folder>]         install (the folder, when given, goes last)
;   desinstalar.exe /S [/BORRARCONFIG]      uninstall; the player's settings stay unless asked
; Exit codes: 0 done, 1 cancelled by the player, 2 failed, 3 the launcher in that folder is running
; (nothing was copied or removed). Each install writes instalador.log in the folder: the version,
; and whether the WebView2 Runtime the window needs was found.
;
; With -DFIRMAR=<script>, makensis signs the uninstaller before packing it and the installer once
; written (distribucion/windows/firmar-authenticode.sh, settings from the environment).

; 64-bit like the launcher it installs (and so it runs where only 64-bit Windows code can).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!ifndef VERSION | DIST | ICONO | SALIDA
  !error "VERSION, DIST, ICONO and SALIDA must be defined on makensis's command line"
!endif
!ifdef FIRMAR
  !uninstfinalize 'sh "${FIRMAR}" "%1"' = 0
  !finalize 'sh "${FIRMAR}" "%1"' = 0
!endif

!define NOMBRE "Zenth Roleplay Launcher"
!define EXE "zenth-launcher.exe"
!define DESINSTALADOR "desinstalar.exe"
!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZenthRoleplayLauncher"
!define CLAVE_PROGRAMA "Software\ZenthRoleplayLauncher"
; Where the WebView2 Runtime's installers record its version ("pv"): per machine (a 32-bit key,
; also on 64-bit Windows) and per user.
!define CLAVE_WEBVIEW2_MAQUINA "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define CLAVE_WEBVIEW2_USUARIO "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define PAGINA_WEBVIEW2 "https://developer.microsoft.com/microsoft-edge/webview2/"
!define SALIDA_LAUNCHER_ABIERTO 3

Name "${NOMBRE}"
OutFile "${SALIDA}"
InstallDir "$LOCALAPPDATA\Programs\${NOMBRE}"
InstallDirRegKey HKCU "${CLAVE_PROGRAMA}" "Carpeta"
BrandingText "${NOMBRE} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=3082 "ProductName" "${NOMBRE}"
VIAddVersionKey /LANG=3082 "CompanyName" "Zenth Roleplay"
VIAddVersionKey /LANG=3082 "FileDescription" "Instalador de ${NOMBRE}"
VIAddVersionKey /LANG=3082 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "LegalCopyright" "Zenth Roleplay"

!define MUI_ICON "${ICONO}"
!define MUI_UNICON "${ICONO}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir el launcher"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; A running program's image cannot be opened for writing: that tells a launcher (or its game
; monitor) running from this folder without asking the process list, and exactly for this folder.
; Leaves 1 in $R9 when it is running, else 0.
!macro LAUNCHER_EN_USO
  StrCpy $R9 0
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\${EXE}" a
    ${If} ${Errors}
      StrCpy $R9 1
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Asks the player to close the launcher until it is closed; a silent run, or a player who
; cancels, ends with SALIDA_LAUNCHER_ABIERTO before anything is touched.
!macro ESPERAR_LAUNCHER_CERRADO
  ${Do}
    !insertmacro LAUNCHER_EN_USO
    ${If} $R9 == 0
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "El launcher de Zenth Roleplay está abierto.$\r$\nCiérralo (y el juego, si está en marcha) y pulsa Reintentar." /SD IDCANCEL IDRETRY`
      SetErrorLevel ${SALIDA_LAUNCHER_ABIERTO}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; The runtime's version into $R7, empty when it is not installed ("0.0.0.0" is what an
; uninstalled runtime may leave).
Function VersionWebView2
  ReadRegStr $R7 HKLM "${CLAVE_WEBVIEW2_MAQUINA}" "pv"
  ${If} $R7 == ""
  ${OrIf} $R7 == "0.0.0.0"
    ReadRegStr $R7 HKCU "${CLAVE_WEBVIEW2_USUARIO}" "pv"
  ${EndIf}
  ${If} $R7 == "0.0.0.0"
    StrCpy $R7 ""
  ${EndIf}
FunctionEnd

Section "Launcher"
  SetShellVarContext current
  !insertmacro ESPERAR_LAUNCHER_CERRADO
  SetOutPath "$INSTDIR"
  File "${DIST}\${EXE}"
  File "${DIST}\WebView2Loader.dll"
  ; The page of an older version must not leave files behind.
  RMDir /r "$INSTDIR\UI"
  SetOutPath "$INSTDIR\UI"
  File /r "${DIST}\UI\*"
  ; Shortcuts start the launcher from its own folder.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"
  CreateShortCut "$SMPROGRAMS\${NOMBRE}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  CreateShortCut "$DESKTOP\${NOMBRE}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${CLAVE_PROGRAMA}" "Carpeta" "$INSTDIR"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayName" "${NOMBRE}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "Publisher" "Zenth Roleplay"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "EstimatedSize" $0

  ; The window needs the WebView2 Runtime: the player hears of it now, with the page to get it,
  ; rather than from the launcher's first start. The install goes on either way.
  Call VersionWebView2
  FileOpen $0 "$INSTDIR\instalador.log" w
  FileWriteUTF16LE /BOM $0 "${NOMBRE} ${VERSION} instalado en $INSTDIR$\r$\n"
  ${If} $R7 == ""
    FileWriteUTF16LE $0 "WebView2 Runtime: no instalado; descárgalo de ${PAGINA_WEBVIEW2}$\r$\n"
    DetailPrint "Falta Microsoft Edge WebView2 Runtime: ${PAGINA_WEBVIEW2}"
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONINFORMATION "El launcher necesita Microsoft Edge WebView2 Runtime, que no está instalado en este equipo.$\r$\n$\r$\n¿Abrir la página de descarga de Microsoft?$\r$\n${PAGINA_WEBVIEW2}" /SD IDNO IDYES`
      ExecShell "open" "${PAGINA_WEBVIEW2}"
    ${EndIf}
  ${Else}
    FileWriteUTF16LE $0 "WebView2 Runtime: $R7$\r$\n"
  ${EndIf}
  FileClose $0
SectionEnd

; The program and what it leaves in its folder while it runs. The player's settings, the legacy
; config.json and anything else in the folder stay.
Section "un.Programa" SECCION_PROGRAMA
  SectionIn RO
  SetShellVarContext current
  !insertmacro ESPERAR_LAUNCHER_CERRADO
  Delete "$SMPROGRAMS\${NOMBRE}.lnk"
  Delete "$DESKTOP\${NOMBRE}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.update"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\update.bat"
  Delete "$INSTDIR\error_log.txt"
  Delete "$INSTDIR\instalador.log"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\UI"
  ; The support log (logs\launcher.log and its previous file) is the launcher's own, not the player's.
  Delete "$INSTDIR\logs\launcher.log"
  Delete "$INSTDIR\logs\launcher.1.log"
  RMDir "$INSTDIR\logs"
  Delete "$INSTDIR\${DESINSTALADOR}"
  ; The browser data (cache, cookies) of the window.
  RMDir /r "$LOCALAPPDATA\ZenthLauncher\WebView2"
  RMDir "$LOCALAPPDATA\ZenthLauncher"
  DeleteRegKey HKCU "${CLAVE_DESINSTALAR}"
  DeleteRegKey HKCU "${CLAVE_PROGRAMA}"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Configuración del jugador (launcher-config.json)" SECCION_CONFIGURACION
  Delete "$INSTDIR\launcher-config.json"
  RMDir "$INSTDIR"
SectionEnd

LangString DESC_PROGRAMA ${LANG_SPANISH} "El launcher, su página y sus accesos directos."
LangString DESC_CONFIGURACION ${LANG_SPANISH} "Tu nombre de jugador y la carpeta del juego guardados. Déjalo sin marcar para conservarlos."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SECCION_PROGRAMA} $(DESC_PROGRAMA)
  !insertmacro MUI_DESCRIPTION_TEXT ${SECCION_CONFIGURACION} $(DESC_CONFIGURACION)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ; Silent uninstalls keep the settings too, unless /BORRARCONFIG is given.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/BORRARCONFIG" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SECCION_CONFIGURACION}
  ${EndIf}
FunctionEnd
