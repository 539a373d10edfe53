// The test programs' precompiled headers are made with this file's flags (see CMakeLists.txt).
