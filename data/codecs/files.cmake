# files of data/codecs/: the hash kit and the stream compression
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)

list(APPEND DATA_SOURCES
  codecs/hashes.h codecs/hashes.cpp
  codecs/hashkit_p.h codecs/hashkit_md.cpp codecs/hashkit_haval.cpp
  codecs/hashkit_tiger.cpp codecs/hashkit_gost.cpp
  codecs/lzrw1.h codecs/lzrw1.cpp codecs/lzrw1_p.h
  codecs/lzrw1kh.cpp codecs/lzh.cpp
  codecs/kbm_tools.h codecs/kbm_tools.cpp)
list(APPEND DATA_TESTS
  tests/hash_string_test.cpp tests/lzrw1_container_test.cpp tests/compress_roundtrip_test.cpp
  tests/compress_memtable_test.cpp tests/lzrw1_test_helpers.h)
# OpenSSL's headers only (platform/registry): the digests open libcrypto at their first use.
list(APPEND DATA_PRIVATE_LIBS decldesk_openssl_headers ZLIB::ZLIB)
