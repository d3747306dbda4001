# CMake generated Testfile for 
# Source directory: /work/main/resources/artwork
# Build directory: /work/main/build/resources/artwork
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
