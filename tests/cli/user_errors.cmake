# Every mistake a user can make on qorfx-host's command line, run through the real binary: each
# gets one line naming the problem and the valid choices, exit code 2 (command line) or 1
# (everything else), and no output file.
# Usage: cmake -DHOST=<qorfx-host> -DPLUGIN=<effect library> -DWORK=<dir>
#              -DFFGL1=<library reporting FFGL 1> -DSOURCE=<source library>
#              -DNO_ENTRY=<library without plugMain> [-DEMULATOR=<runner>] [-DWINDOWS=ON]
#              -P user_errors.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)

set(fixtures "${WORK}/fixtures")
file(REMOVE_RECURSE "${fixtures}")
file(MAKE_DIRECTORY "${fixtures}/a_folder" "${fixtures}/empty_path")
file(WRITE "${fixtures}/not_a_picture.png" "plain text, not a picture\n")
file(WRITE "${fixtures}/not_a_clip.mp4" "plain text, not a clip\n")
# A photo cut short: after its first 2000 bytes, and a PNG after its 8-byte signature (the photo
# as PNG is made by the host itself).
execute_process(COMMAND ${EMULATOR} "${HOST}" render "${PLUGIN}" --card --size 64x36 --preroll 0
                        --out "${fixtures}/card.png" OUTPUT_QUIET RESULT_VARIABLE made)
execute_process(COMMAND head -c 8 "${fixtures}/card.png" OUTPUT_FILE "${fixtures}/signature_only.png")
execute_process(COMMAND head -c 2000 "${CMAKE_CURRENT_LIST_DIR}/../../docs/photo.jpg"
                OUTPUT_FILE "${fixtures}/cut_short.jpg")
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make the test card picture")
endif()
file(WRITE "${fixtures}/not_a_library.so" "plain text, not a library\n")
# A Windows library starts with "MZ"; this one has nothing else of one.
file(WRITE "${fixtures}/windows_plugin.dll" "MZ and no more of a Windows library\n")
set(card --card --size 64x36)

# The command line itself.
expect_run(no_command 2 stderr "missing command; try 'qorfx-host --help'" ARGS)
expect_run(unknown_command 2 stderr "unknown command 'paint'; the commands are info, render, video, sheet, bench"
  ARGS paint "${PLUGIN}")
expect_run(unknown_option 2 stderr "unknown option '--colour'; its options are --in, --card, --out"
  ARGS render "${PLUGIN}" ${card} --colour red --out @OUT@/a.png)
expect_run(option_of_another_command 2 stderr "the command render takes no option '--vary'"
  ARGS render "${PLUGIN}" ${card} --vary Inks --out @OUT@/a.png)
expect_run(missing_plugin_argument 2 stderr "missing the plug-in library"
  ARGS render --card --out @OUT@/a.png)
expect_run(no_input 2 stderr "render needs one input: --in IMAGE or --card"
  ARGS render "${PLUGIN}" --out @OUT@/a.png)
expect_run(two_inputs 2 stderr "render needs one input: --in IMAGE or --card"
  ARGS render "${PLUGIN}" --card --in "${fixtures}/not_a_picture.png" --out @OUT@/a.png)
expect_run(unknown_picture_type 2 stderr "cannot tell the picture type of --out .*a.gif: name it .png, .jpg or .jpeg"
  ARGS render "${PLUGIN}" ${card} --out @OUT@/a.gif)
expect_run(size_zero 2 stderr "bad --size '0x36': width and height must be at least 1"
  ARGS render "${PLUGIN}" --card --size 0x36 --out @OUT@/a.png)
expect_run(size_malformed 2 stderr "bad --size '64by36': expected WIDTHxHEIGHT"
  ARGS render "${PLUGIN}" --card --size 64by36 --out @OUT@/a.png)
expect_run(size_above_gl_limit 2 stderr "--size 100000x36 is above this GL's limit of [0-9]+ pixels a side"
  ARGS render "${PLUGIN}" --card --size 100000x36 --out @OUT@/a.png)
expect_run(flatten_not_a_colour 2 stderr "bad --flatten 'grey': expected a colour #RRGGBB \\(e.g. #FFFFFF for white\\) or checker"
  ARGS render "${PLUGIN}" ${card} --flatten grey --out @OUT@/a.png)
expect_run(quality_out_of_range 2 stderr "bad --quality '0': expected a whole number from 1 to 100"
  ARGS render "${PLUGIN}" ${card} --quality 0 --out @OUT@/a.jpg)

# Parameters: the valid names, elements and range are named.
expect_run(unknown_parameter 2 stderr "the plug-in has no parameter 'Foo'; its parameters are 'Inks', 'Levels', 'Balance', .*'Mix'"
  ARGS render "${PLUGIN}" ${card} --param Foo=1 --out @OUT@/a.png)
expect_run(unknown_element 2 stderr "unknown element 'Bogus' for Inks; its elements are 'Riso Red/Blue', 'Pop Art', 'Mono Blue', 'Sunset', 'Mint', 'Neon' \\(or an index 0..5\\)"
  ARGS render "${PLUGIN}" ${card} --param Inks=Bogus --out @OUT@/a.png)
expect_run(element_index_out_of_range 2 stderr "unknown element '6' for Inks"
  ARGS render "${PLUGIN}" ${card} --param Inks=6 --out @OUT@/a.png)
expect_run(value_above_range 2 stderr "value 7 for Levels is outside 0..1"
  ARGS render "${PLUGIN}" ${card} --param Levels=7 --out @OUT@/a.png)
expect_run(value_below_range 2 stderr "value -0.5 for Mix is outside 0..1"
  ARGS render "${PLUGIN}" ${card} --mix -0.5 --out @OUT@/a.png)
expect_run(value_not_a_number 2 stderr "bad value 'lots' for Grain: expected a number 0..1"
  ARGS render "${PLUGIN}" ${card} --param Grain=lots --out @OUT@/a.png)
expect_run(shown_not_displayed 2 stderr "no value of Levels shows '7'; it shows '2' to '5'"
  ARGS render "${PLUGIN}" ${card} --shown Levels=7 --out @OUT@/a.png)
expect_run(shown_other_unit 2 stderr "no value of Misregister shows '4.8%'; it shows '0.0 px' to '12.0 px' \\(unit 'px'\\)"
  ARGS render "${PLUGIN}" ${card} --shown Misregister=4.8% --out @OUT@/a.png)
expect_run(shown_not_a_number 2 stderr "bad --shown value 'many' for Levels: expected a number as the plug-in shows it"
  ARGS render "${PLUGIN}" ${card} --shown Levels=many --out @OUT@/a.png)
expect_run(malformed_param 2 stderr "bad --param 'Grain': expected NAME=VALUE"
  ARGS render "${PLUGIN}" ${card} --param Grain --out @OUT@/a.png)

# Files.
expect_run(input_missing 1 stderr "input .*missing.png not found"
  ARGS render "${PLUGIN}" --in "${fixtures}/missing.png" --out @OUT@/a.png)
expect_run(input_png_signature_only 1 stderr "input .*signature_only.png is not a picture qorfx-host reads .*: the PNG has no valid header after its signature; it is cut short or damaged"
  ARGS render "${PLUGIN}" --in "${fixtures}/signature_only.png" --out @OUT@/a.png)
expect_run(input_cut_short 1 stderr "input .*cut_short.jpg is not a picture qorfx-host reads .*: the file ends before the picture does; it is cut short"
  ARGS render "${PLUGIN}" --in "${fixtures}/cut_short.jpg" --out @OUT@/a.png)
if(NOT WINDOWS)
  # The system's reason: no file can be made in /proc, not even by root.
  expect_run(output_not_writable 1 stderr "cannot write /proc/a.png: No such file or directory"
    ARGS render "${PLUGIN}" ${card} --out /proc/a.png)
endif()
expect_run(input_is_a_folder 1 stderr "input .*a_folder is a folder, not a picture"
  ARGS render "${PLUGIN}" --in "${fixtures}/a_folder" --out @OUT@/a.png)
expect_run(input_not_a_picture 1 stderr "input .*not_a_picture.png is not a picture qorfx-host reads \\(PNG, JPEG"
  ARGS render "${PLUGIN}" --in "${fixtures}/not_a_picture.png" --out @OUT@/a.png)
expect_run(output_folder_missing 1 stderr "output folder .*no_such_folder does not exist"
  ARGS render "${PLUGIN}" ${card} --out @OUT@/no_such_folder/a.png)

# The plug-in.
expect_run(plugin_missing 1 stderr "plug-in .*missing.so not found"
  ARGS render "${fixtures}/missing.so" ${card} --out @OUT@/a.png)
expect_run(plugin_not_a_library 1 stderr "cannot load plug-in .*not_a_library.so: "
  ARGS render "${fixtures}/not_a_library.so" ${card} --out @OUT@/a.png)
if(NOT WINDOWS)
  expect_run(plugin_for_windows 1 stderr "cannot load plug-in .*windows_plugin.dll: .*; it is a Windows plug-in \\(a DLL\\): load it with the Windows build"
    ARGS render "${fixtures}/windows_plugin.dll" ${card} --out @OUT@/a.png)
endif()
expect_run(plugin_without_plugmain 1 stderr "is not an FFGL plug-in: it exports no plugMain"
  ARGS render "${NO_ENTRY}" ${card} --out @OUT@/a.png)
expect_run(plugin_not_ffgl2 1 stderr "is not an FFGL 2 plug-in: it speaks FFGL 1.0"
  ARGS render "${FFGL1}" ${card} --out @OUT@/a.png)
expect_run(plugin_not_an_effect 1 stderr "is a source plug-in, not an effect; qorfx-host renders through effects only"
  ARGS render "${SOURCE}" ${card} --out @OUT@/a.png)

# sheet.
set(card_tiles --card --tile 64x36)
expect_run(sheet_without_vary 2 stderr "sheet needs at least one --vary NAME"
  ARGS sheet "${PLUGIN}" ${card_tiles} --out @OUT@/a.png)
expect_run(sheet_unknown_vary 2 stderr "the plug-in has no parameter 'Ink'; its parameters are 'Inks'"
  ARGS sheet "${PLUGIN}" ${card_tiles} --vary Ink --out @OUT@/a.png)
expect_run(sheet_vary_out_of_range 2 stderr "value 2 for Levels is outside 0..1"
  ARGS sheet "${PLUGIN}" ${card_tiles} --vary Levels=0,2 --out @OUT@/a.png)
expect_run(sheet_unknown_vary_element 2 stderr "unknown element 'Gold' for Inks; its elements are"
  ARGS sheet "${PLUGIN}" ${card_tiles} --vary Inks=Neon,Gold --out @OUT@/a.png)

# video.
if(NOT WINDOWS)
  expect_run(video_without_ffmpeg 1 stderr "ffmpeg is not installed \\(apt-get install ffmpeg\\)"
    ENV PATH=${fixtures}/empty_path
    ARGS video "${PLUGIN}" --in "${fixtures}/not_a_clip.mp4" --out @OUT@/a.mp4)
  expect_run(video_input_missing 1 stderr "input .*missing.mp4 not found"
    ARGS video "${PLUGIN}" --in "${fixtures}/missing.mp4" --out @OUT@/a.mp4)
  expect_run(video_input_not_a_clip 1 stderr "input .*not_a_clip.mp4 is not a clip ffmpeg can read"
    ARGS video "${PLUGIN}" --in "${fixtures}/not_a_clip.mp4" --out @OUT@/a.mp4)
  # ffmpeg failing: a WAV file holds no video, so the encoder gives up.
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make_test_clip.sh 1 "${fixtures}/clip.mp4"
    RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make the test clip with ffmpeg")
  endif()
  expect_run(video_ffmpeg_fails 1 stderr "ffmpeg failed to encode .*a.wav: .+; the partial output was removed"
    ARGS video "${PLUGIN}" --in "${fixtures}/clip.mp4" --out @OUT@/a.wav --quiet)
  expect_run(video_unknown_codec 2 stderr "bad --codec 'h265': expected hap_alpha, hap, hapq or prores4444"
    ARGS video "${PLUGIN}" --in "${fixtures}/clip.mp4" --out @OUT@/a.mov --codec h265)
  expect_run(video_codec_for_another_container 2 stderr "--codec hap is for .mov outputs"
    ARGS video "${PLUGIN}" --in "${fixtures}/clip.mp4" --out @OUT@/a.mp4 --codec hap)
  expect_run(video_sequence_without_frames 1 stderr "input .*f_%05d.png has no frames: no file such as .*f_00001.png exists"
    ARGS video "${PLUGIN}" --in "${fixtures}/f_%05d.png" --out @OUT@/g_%05d.png)
  expect_run(video_output_folder_missing 1 stderr "output folder .*no_such_folder does not exist"
    ARGS video "${PLUGIN}" --in "${fixtures}/not_a_clip.mp4" --out @OUT@/no_such_folder/a.mp4)
endif()


finish_cases()
