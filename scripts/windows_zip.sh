# The Windows zips, sourced by scripts/package: both architectures built for
# release, their drivers signed with a test certificate, zipped by cpack,
# then checked and tried from the unpacked zips.
#   build/windows-zips/korlix-VERSION-win64.zip   64-bit, with the x64 driver
#   build/windows-zips/korlix-VERSION-win32.zip   32-bit, with the x86 and x64 drivers
# and, from the unpacked zips, the Python wheels that carry their C library:
#   build/wheels/korlix-VERSION-py3-none-win_amd64.whl, ...-win32.whl
# The certificate and its key are made here on first use and kept in
# build/windows-zips/signing (the key never leaves it); each zip carries the
# certificate alone, as driver/korlix-test-signing.cer.
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"
source "$(dirname "${BASH_SOURCE[0]}")/python_wheels.sh"

KORLIX_SIGNING_SUBJECT="/CN=korlix test signing (not for release)"
KORLIX_CERTIFICATE=korlix-test-signing.cer

# korlix_test_certificate DIR: the key, the certificate (PEM, for signing)
# and the same certificate in DER (the .cer that Windows imports).
korlix_test_certificate() {
  local dir="$1"
  mkdir -p "$dir"
  if [ ! -f "$dir/key.pem" ] || [ ! -f "$dir/certificate.pem" ]; then
    echo "Making a test signing certificate in $dir"
    (umask 077 && openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -subj "$KORLIX_SIGNING_SUBJECT" \
      -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$dir/key.pem" -out "$dir/certificate.pem" 2>"$dir/openssl.log") ||
      { cat "$dir/openssl.log" >&2; echo "openssl could not make the test certificate" >&2; return 1; }
  fi
  openssl x509 -in "$dir/certificate.pem" -outform der -out "$dir/$KORLIX_CERTIFICATE"
}

# korlix_sign_driver IN OUT OBJDUMP SIGNING_DIR: OUT is IN signed, its
# signature verified and its image checked again (signing rewrites the
# header's checksum and appends the signature).
korlix_sign_driver() {
  local in="$1" out="$2" objdump="$3" signing="$4"
  mkdir -p "$(dirname "$out")"
  rm -f "$out"
  osslsigncode sign -certs "$signing/certificate.pem" -key "$signing/key.pem" -h sha256 \
    -n "KORLIXHW port driver" -in "$in" -out "$out" >/dev/null
  osslsigncode verify -CAfile "$signing/certificate.pem" -in "$out" >/dev/null ||
    { echo "the signature of $out does not verify" >&2; return 1; }
  cmake -DIMAGE="$out" -DOBJDUMP="$objdump" -P "$KORLIX_ROOT/src/korlixhw/kernel/check_image.cmake"
}

# korlix_check_zip ZIP DIR LOADER FILE...: unpacks ZIP into DIR, checks that
# each FILE is in it (relative to the zip's top folder), that no private key
# is, that each driver's signature verifies against the zip's own
# certificate, and runs its korlix.exe with LOADER (none: not run, and why).
korlix_check_zip() {
  local zip="$1" dir="$2" loader="$3"
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  unzip -q "$zip" -d "$dir"
  local top
  top="$dir/$(basename "$zip" .zip)"
  local file
  for file in "$@"; do
    [ -f "$top/$file" ] || { echo "$(basename "$zip") has no $file" >&2; return 1; }
  done
  if grep -rlq -e "PRIVATE KEY" "$top"; then
    echo "$(basename "$zip") holds a private key" >&2
    return 1
  fi
  openssl x509 -inform der -in "$top/driver/$KORLIX_CERTIFICATE" -out "$dir/certificate.pem"
  for file in "$top"/driver/*/KORLIXHW.SYS; do
    osslsigncode verify -CAfile "$dir/certificate.pem" -in "$file" >/dev/null ||
      { echo "$(basename "$zip"): ${file#"$top"/} is not signed with the zip's certificate" >&2; return 1; }
  done
  echo "  $(basename "$zip"): $(unzip -Z1 "$zip" | grep -vc '/$') files, drivers signed"
  if [ -z "$loader" ]; then
    return 0
  fi
  # The programs run from the unpacked tree, on the emulated PC: the DLLs
  # beside them are all they need.
  "$loader" "$top/bin/korlix.exe" info >"$dir/info.txt" 2>&1 ||
    { cat "$dir/info.txt"; echo "$(basename "$zip"): korlix.exe info failed" >&2; return 1; }
  echo "  $(basename "$zip"): korlix.exe info runs from the unpacked zip"
}

korlix_package_windows() {
  korlix_install_packages "${KORLIX_PACKAGES[@]}" "${KORLIX_WINDOWS_PACKAGES[@]}" osslsigncode openssl unzip
  cd "$KORLIX_ROOT"
  local out="$KORLIX_ROOT/build/windows-zips"
  local signing="$out/signing"
  mkdir -p "$out"
  korlix_test_certificate "$signing"

  # Both drivers, signed: each zip's driver folder is put together from them.
  # The builds are the ones ./scripts/test windows tested (the same presets,
  # so nothing is built twice); built here when that has not run.
  local preset arch objdump
  declare -A objdump_of=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
  declare -A preset_of=([x64]=windows-x64 [x86]=windows-i686)
  for arch in x86 x64; do
    preset="${preset_of[$arch]}"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    korlix_sign_driver "build/$preset/bin/KORLIXHW.SYS" "$out/signed/$arch/KORLIXHW.SYS" "${objdump_of[$arch]}" \
      "$signing"
  done
  declare -A drivers_of=([win64]="x64" [win32]="x86 x64")
  declare -A build_of=([win64]=windows-x64 [win32]=windows-i686)
  local system tree
  for system in win64 win32; do
    tree="$out/driver-$system"
    rm -rf "$tree"
    mkdir -p "$tree"
    cp "$signing/$KORLIX_CERTIFICATE" "$tree/"
    for arch in ${drivers_of[$system]}; do
      mkdir -p "$tree/$arch"
      cp "$out/signed/$arch/KORLIXHW.SYS" "$tree/$arch/"
    done
    cmake -S "$KORLIX_ROOT" -B "build/${build_of[$system]}" -DKORLIX_ZIP_DRIVER_TREE="$tree" >/dev/null
    rm -f "$out"/korlix-*-"$system".zip
    (cd "build/${build_of[$system]}" && cpack -G ZIP -B "$out" >/dev/null)
  done
  rm -rf "$out/_CPack_Packages"

  echo "== the zips"
  korlix_wine_prefix "$KORLIX_ROOT/build/wine-prefix"
  local wine64=/usr/lib/wine/wine64
  [ -x "$wine64" ] || wine64="$(command -v wine64)"
  local wine32="" common=(bin/korlix.exe bin/korlix-a.exe bin/libkorlix_system.dll bin/libkorlix_vcl.dll
                         bin/kxpack_a.dll bin/kxpack_d.dll lib/libkorlix.a lib/libkorlix_system.dll.a
                         lib/cmake/korlix/korlixConfig.cmake include/Port_32.h README.md docs/windows.md LICENSE
                         "driver/$KORLIX_CERTIFICATE")
  if korlix_check_wine32; then
    wine32=/usr/lib/wine/wine
  else
    echo "  the 32-bit korlix.exe is not run: $KORLIX_NO_WINE32"
  fi
  korlix_check_zip "$(echo "$out"/korlix-*-win64.zip)" "$out/check-win64" "$wine64" "${common[@]}" driver/x64/KORLIXHW.SYS
  korlix_check_zip "$(echo "$out"/korlix-*-win32.zip)" "$out/check-win32" "$wine32" "${common[@]}" \
    driver/x86/KORLIXHW.SYS driver/x64/KORLIXHW.SYS
  echo "The Windows zips in $out passed their checks."

  echo "== the Windows wheels"
  local wheels="$KORLIX_ROOT/build/wheels" zip
  rm -f "$wheels"/*-win_amd64.whl "$wheels"/*-win32.whl
  zip="$(echo "$out"/korlix-*-win64.zip)"
  korlix_windows_wheel "$out/check-win64/$(basename "$zip" .zip)" win_amd64 x86_64-w64-mingw32-objdump 64 "$wheels"
  zip="$(echo "$out"/korlix-*-win32.zip)"
  korlix_windows_wheel "$out/check-win32/$(basename "$zip" .zip)" win32 i686-w64-mingw32-objdump 32 "$wheels"
}
