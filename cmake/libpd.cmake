# libpd, compiled from the src/ folder of Debian's puredata source package
# (scripts/install-deps.sh unpacks it into third_party/puredata).
# Single instance, no Pd-side threads: our wrapper's recursive mutex is the only lock.
set(PD_SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/puredata" CACHE PATH "Debian puredata source tree")
if(NOT EXISTS "${PD_SOURCE_DIR}/src/m_pd.h")
  message(FATAL_ERROR "puredata source not found in ${PD_SOURCE_DIR}: run scripts/install-deps.sh")
endif()
set(_pd "${PD_SOURCE_DIR}/src")
set(_pd_core
  d_arithmetic d_array d_ctl d_dac d_delay d_fft d_fft_fftsg d_filter d_global d_math d_misc
  d_osc d_resample d_soundfile d_soundfile_aiff d_soundfile_caf d_soundfile_next d_soundfile_wave
  d_ugen g_all_guis g_array g_bang g_canvas g_clone g_editor g_editor_extras g_graph g_guiconnect
  g_io g_mycanvas g_numbox g_radio g_readwrite g_rtext g_scalar g_slider g_template g_text
  g_toggle g_traversal g_undo g_vumeter m_atom m_binbuf m_class m_conf m_glob m_memory m_obj
  m_pd m_sched s_audio s_inter s_inter_gui s_loader s_main s_net s_path s_print s_utf8
  x_acoustics x_arithmetic x_array x_connective x_file x_gui x_interface x_list x_midi x_misc
  x_net x_scalar x_text x_time x_vexp x_vexp_fun x_vexp_if
  z_libpd z_hooks x_libpdreceive s_audio_dummy s_libpdmidi z_print_util)
# Our fixes to Pd (cmake/patches/pd-*.patch, each names the file it mends and
# says why) are applied to copies of those files in the build tree, so a fresh
# unpack and an old one build the same; third_party/ is never edited.
find_program(TAVO_PATCH_EXECUTABLE patch REQUIRED)
set(_pd_patched "${CMAKE_CURRENT_BINARY_DIR}/pd_patched")
set(_pd_patches
  "g_editor:${CMAKE_SOURCE_DIR}/cmake/patches/pd-refuse-impossible-connections.patch"
  "g_canvas:${CMAKE_SOURCE_DIR}/cmake/patches/pd-loadbang-only-a-new-canvas.patch")
set(_pd_files)
foreach(f IN LISTS _pd_core)
  set(_file "${_pd}/${f}.c")
  foreach(entry IN LISTS _pd_patches)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 _name)
    list(GET entry 1 _patch)
    if(_name STREQUAL f)
      set(_file "${_pd_patched}/${f}.c")
      add_custom_command(OUTPUT "${_file}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${_pd_patched}"
        COMMAND ${CMAKE_COMMAND} -E copy "${_pd}/${f}.c" "${_file}.tmp"
        COMMAND ${TAVO_PATCH_EXECUTABLE} --quiet --forward --no-backup-if-mismatch -r - -i "${_patch}" "${_file}.tmp"
        COMMAND ${CMAKE_COMMAND} -E rename "${_file}.tmp" "${_file}"
        DEPENDS "${_pd}/${f}.c" "${_patch}"
        COMMENT "Patching Pd's ${f}.c"
        VERBATIM)
    endif()
  endforeach()
  list(APPEND _pd_files "${_file}")
endforeach()
add_library(libpd STATIC ${_pd_files})
set_target_properties(libpd PROPERTIES OUTPUT_NAME pd C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_include_directories(libpd SYSTEM PUBLIC "${_pd}")
target_compile_definitions(libpd
  PUBLIC PD PDTHREADS=0
  PRIVATE PD_INTERNAL USEAPI_DUMMY HAVE_UNISTD_H HAVE_ALLOCA_H HAVE_ENDIAN_H _GNU_SOURCE)
target_compile_options(libpd PRIVATE -w -O2)
target_link_libraries(libpd PUBLIC m dl Threads::Threads)
