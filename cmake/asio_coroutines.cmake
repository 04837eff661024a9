# The compile options of every target whose sources hold Asio coroutines,
# carried by one interface target that such a target links privately:
# - clang 14 cannot emit UBSan's function-type check for a coroutine
#   ("Cannot represent a difference across sections"), so a sanitizer build
#   with clang leaves that check out there;
# - g++ 12 takes the operator delete of Asio's coroutine frame allocator for a
#   mismatch with its operator new once it inlines them.
add_library(zembrik_asio_coroutines INTERFACE)
target_compile_options(zembrik_asio_coroutines INTERFACE
  $<$<AND:$<BOOL:${ZEMBRIK_SANITIZE}>,$<CXX_COMPILER_ID:Clang>>:-fno-sanitize=function>
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
