# Fails when the program PROGRAM exports a definition named like a libcurl, libpulse or OpenSSL function
# (nm -D --defined-only, with the nm NM). Run as cmake -DNM=... -DPROGRAM=... -P no_library_exports.cmake.
execute_process(COMMAND ${NM} -D --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "[^\n]* (curl_|pa_|SSL_|SSLv|TLS_|DTLS_|BIO_|ERR_|EVP_|HMAC|RAND_|X509|OPENSSL_|CRYPTO_)[^\n]*"
       exported "${symbols}")
if(exported)
  list(JOIN exported "\n" lines)
  message(FATAL_ERROR "the program exports names of the libraries it opens on first use:\n${lines}")
endif()
