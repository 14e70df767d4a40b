# The application icon is one drawing, packaging/kestrel.svg; every bitmap
# of it (the desktop's sizes, the window's own) is rendered from it here.
find_program(KESTREL_RSVG_CONVERT rsvg-convert REQUIRED)
set(KESTREL_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/kestrel.svg)

# kestrel_render_icon(SIZE OUTPUT): OUTPUT becomes the SIZE x SIZE PNG.
function(kestrel_render_icon size output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KESTREL_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${output} ${KESTREL_ICON_SVG}
    DEPENDS ${KESTREL_ICON_SVG}
    COMMENT "Rendering the ${size} x ${size} icon"
    VERBATIM)
endfunction()

# The hicolor theme's sizes, and the one the window carries.
set(KESTREL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KESTREL_WINDOW_ICON_SIZE 64)
