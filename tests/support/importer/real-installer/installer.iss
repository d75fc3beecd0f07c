; A small real installer for the importer's test with the real innoextract.
; Rebuild it with make-installer.sh when this script or source/ changes.
[Setup]
AppName=Importer Test
AppVersion=1.0
DefaultDirName={autopf}\ImporterTest
OutputDir=.
OutputBaseFilename=test-setup
Compression=lzma2/max
SolidCompression=yes
PrivilegesRequired=lowest
Uninstallable=no

[Files]
Source: "source\Kestavo.exe"; DestDir: "{app}"
Source: "source\sub\*"; DestDir: "{app}\sub"
Source: "source\setup-helper.txt"; DestDir: "{tmp}"; Flags: deleteafterinstall
