# What makes the builds fast without changing what they build: ccache where it is installed, the
# mold linker where it is installed, and the Qt headers precompiled once per library and once for
# all tests (ambrel_precompile_qt). Each can be turned off.
option(AMBREL_CCACHE "Compile through ccache when it is installed" ON)
option(AMBREL_FAST_LINKER "Link with mold when it is installed" ON)
option(AMBREL_PCH "Precompile the Qt headers" ON)
option(AMBREL_UNITY "Compile the two libraries in batches of files (unity builds)" OFF)

if(AMBREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(AMBREL_CCACHE_PROGRAM ccache)
  if(AMBREL_CCACHE_PROGRAM)
    # ccache caches compiles that use a precompiled header only with this sloppiness, and with
    # clang only when the header carries no time stamp; paths are taken relative to the top
    # folder, so that another clone of the tree finds the same entries. In depend mode a miss
    # costs no more than the compile: the compiler's own list of included files is hashed
    # afterwards, instead of a second run of the preprocessor before it.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_DEPEND=1
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${AMBREL_CCACHE_PROGRAM})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND AMBREL_PCH)
      add_compile_options(-Xclang -fno-pch-timestamp)
    endif()
  endif()
endif()

if(AMBREL_FAST_LINKER AND NOT MSVC)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold AMBREL_HAS_MOLD)
  if(AMBREL_HAS_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# The Qt headers nearly every file of a kind includes. The core's list has no widgets: the core
# library cannot include them.
set(AMBREL_PCH_CORE <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QImage> <QList>
  <QMutex> <QObject> <QString> <QStringList> <QtEndian> <algorithm> <atomic> <functional> <memory>
  <optional>)
set(AMBREL_PCH_WIDGETS ${AMBREL_PCH_CORE} <QApplication> <QBoxLayout> <QCheckBox> <QComboBox> <QLabel>
  <QLineEdit> <QListView> <QMenu> <QMessageBox> <QPushButton> <QWidget>)
set(AMBREL_PCH_TESTS ${AMBREL_PCH_WIDGETS} <QBuffer> <QSignalSpy> <QTemporaryDir> <QTest>)

# Precompiles the given headers for a target: ambrel_precompile_qt(target CORE|WIDGETS|TESTS).
function(ambrel_precompile_qt target kind)
  if(AMBREL_PCH)
    target_precompile_headers(${target} PRIVATE ${AMBREL_PCH_${kind}})
  endif()
endfunction()

# Gives a target the precompiled headers another target made (same flags, same headers).
function(ambrel_reuse_precompiled target from)
  if(AMBREL_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# Test programs are compiled without optimisation and with line tables only (enough for the
# stacks of a failure or a sanitizer's report), which roughly halves their compile time; the code
# under test keeps the build's own flags, as it lives in the libraries.
function(ambrel_test_code target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -O0 $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
endfunction()

# Targets with no class for moc skip Qt's automatic moc step, which scans their files and
# compiles an empty file for each of them.
function(ambrel_no_moc)
  set_target_properties(${ARGN} PROPERTIES AUTOMOC OFF)
endfunction()

# The compiler's own definitions (__linux__, __APPLE__...), for moc: without them moc takes every
# "#ifdef Q_OS_..." for false, and the test functions inside such a block would be compiled but
# never registered, so never run. CMake's automatic moc step gives moc the same file.
if(CMAKE_CXX_COMPILER_PREDEFINES_COMMAND)
  set(AMBREL_MOC_PREDEFS ${CMAKE_BINARY_DIR}/ambrel_moc_predefs.h)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND} OUTPUT_FILE ${AMBREL_MOC_PREDEFS}
    RESULT_VARIABLE predefs_failed ERROR_QUIET)
  if(predefs_failed)
    unset(AMBREL_MOC_PREDEFS)
  endif()
endif()

# A test program's one source has its class's moc output included at its end ("test_x.moc"): it
# is made by moc directly, without the automatic moc step of a target, with the target's include
# folders and definitions and the compiler's own definitions.
function(ambrel_test_moc target source)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/moc/${target}/${target}.moc)
  if(AMBREL_MOC_PREDEFS)
    get_filename_component(input ${source} ABSOLUTE)
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    add_custom_command(OUTPUT ${output}
      COMMAND Qt6::moc --include ${AMBREL_MOC_PREDEFS} "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
        "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>" ${input} -o ${output}
      DEPENDS ${input} Qt6::moc ${AMBREL_MOC_PREDEFS}
      COMMENT "Generating ${target}.moc"
      COMMAND_EXPAND_LISTS VERBATIM)
  else()
    qt6_generate_moc(${source} ${output} TARGET ${target})
  endif()
  set_source_files_properties(${output} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/moc/${target})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# The libraries' files compiled eight to a batch: the Qt code they share is generated once per
# batch instead of once per file. Every file still compiles alone too: the Windows check and
# builds without AMBREL_UNITY compile them one by one.
function(ambrel_unity target)
  if(AMBREL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
