#!/usr/bin/env bash
# Fetches the WebView2 SDK (NuGet package Microsoft.Web.WebView2) through the machine's own
# NuGet configuration, checks the package against its pinned SHA-256 and unpacks what the
# Windows window needs into the cache beside the other Windows libraries:
#   ${LOCKMERE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lockmere/windows-deps}/
#     webview2-<version>/include/            the SDK's C/C++ headers
#     webview2-<version>/x64/WebView2Loader.dll
# A second run finds the folder and returns at once.
#
# Usage: fetch-webview2-sdk.sh            fetch when missing, print the folder
#        fetch-webview2-sdk.sh --folder   print the folder only (fetches nothing)
# Exit status 3, with one line saying why, when there is no NuGet client (`dotnet`): the
# Windows window cannot be built then, the rest of the Windows build can.
set -euo pipefail

# The newest stable release the source offers: its loader is the one maintained now, and
# its headers declare every interface the window asks for (the window asks the runtime
# for each newer interface and copes without it, so older runtimes still work).
version=1.0.4314.35
nupkg_sha256=90778deb1b77e36292828b4b5833c9255c27533f40e0ddd55891ae718944edc4

cache_root=${LOCKMERE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lockmere/windows-deps}
folder=$cache_root/webview2-$version

log() { echo "fetch-webview2-sdk: $*" >&2; }

if [[ ${1-} == --folder || -f $folder/.complete ]]; then
  echo "$folder"
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  log "no NuGet client (dotnet) on this machine: the WebView2 SDK cannot be fetched"
  exit 3
fi

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
work=$(mktemp -d "${TMPDIR:-/tmp}/lockmere-webview2.XXXXXX")
trap 'rm -rf "$work"' EXIT
packages=$cache_root/nuget-packages
mkdir -p "$packages"

# A throwaway project that only downloads the package, for the framework of the installed
# SDK so that nothing else needs fetching. The sources are the machine's NuGet configuration.
framework=net$(dotnet --version | cut -d. -f1).0
cat >"$work/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
log "fetching Microsoft.Web.WebView2 $version"
(cd "$work" && dotnet restore fetch.csproj --packages "$packages" >"$work/restore.log" 2>&1) ||
  { log "dotnet restore failed:"; tail -n 20 "$work/restore.log" >&2; exit 1; }

nupkg=$packages/microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg
echo "$nupkg_sha256  $nupkg" | sha256sum -c --quiet - ||
  { log "the package does not match its pinned SHA-256"; rm -rf "${nupkg%/*}"; exit 1; }

rm -rf "$folder"
mkdir -p "$folder/unpacked"
bsdtar -xf "$nupkg" -C "$folder/unpacked" build/native/include build/native/x64/WebView2Loader.dll
mv "$folder/unpacked/build/native/include" "$folder/include"
mkdir -p "$folder/x64"
mv "$folder/unpacked/build/native/x64/WebView2Loader.dll" "$folder/x64/"
rm -rf "$folder/unpacked"
touch "$folder/.complete"
echo "$folder"
