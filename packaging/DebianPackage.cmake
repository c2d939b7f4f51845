# `cpack -G DEB` in the build folder makes the Debian package of what `cmake --install` installs.
# Its Depends come from the libraries the program links (dpkg-shlibdeps, from dpkg-dev).

set(CPACK_PACKAGE_NAME brumvale)
# The full four-part version: dpkg must see every release as newer than the one before, and
# the shown "1.27" leaves out the minor and patch numbers (1.1.0.3 would show as "1.03").
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brumvale developers")
set(CPACK_PACKAGE_CONTACT "Brumvale developers <${BRUMVALE_FEEDBACK_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loudspeaker burn-in and audio test tool")
# The long description, in lines for an 80-column terminal.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Brumvale burns in loudspeakers and headphones and serves simple audio tests."
  "It plays a sine, square or triangle wave from 20 to 20,000 Hz, white noise or"
  "pink noise in a gapless endless loop through the desktop's sound server."
  "A volume slider sets the speaker volume, starting at -12 dB; a burn-in timer"
  "stops the signal, quits or shuts the computer down after a cancellable"
  "one-minute countdown. In English, Simplified and Traditional Chinese.")
# The licence, GPL-3.0-or-later, is stated by the copyright file packaging/ installs under
# /usr/share/doc/brumvale/.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRUMVALE_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but wanted: a sound server to play on, Chinese glyphs, and the native Wayland
# platform.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, fonts-noto-cjk, qt6-wayland")

set(CPACK_GENERATOR DEB)
include(CPack)
