# Makes the test certificates in CERTS_DIR with openssl (cmake -P):
#   ca.pem/ca.key              the test CA; its key never leaves the build folder
#   server.pem/server.key      signed by the CA for DNS:localhost and IP:127.0.0.1
#   wronghost.pem/wronghost.key  signed by the CA for DNS:other.invalid only
#   untrusted.pem/untrusted.key  self-signed for localhost
find_program(OPENSSL openssl REQUIRED)
file(MAKE_DIRECTORY ${CERTS_DIR})

function(run_openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${CERTS_DIR}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${errors}")
  endif()
endfunction()

set(KEY_OPTIONS -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

run_openssl(req -x509 ${KEY_OPTIONS} -keyout ca.key -out ca.pem -days 3650
  -subj "/CN=Vornel Test CA"
  -addext "basicConstraints=critical,CA:TRUE"
  -addext "keyUsage=critical,keyCertSign,cRLSign")

# name: file stem; san: subjectAltName of the certificate.
function(make_signed name san)
  file(WRITE ${CERTS_DIR}/${name}.ext
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth\n"
    "authorityKeyIdentifier=keyid,issuer\n"
    "subjectAltName=${san}\n")
  run_openssl(req -new ${KEY_OPTIONS} -keyout ${name}.key -out ${name}.csr -subj "/CN=${name}")
  run_openssl(x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial
    -out ${name}.pem -days 825 -extfile ${name}.ext)
  file(REMOVE ${CERTS_DIR}/${name}.csr ${CERTS_DIR}/${name}.ext)
endfunction()

make_signed(server "DNS:localhost,IP:127.0.0.1")
make_signed(wronghost "DNS:other.invalid")

run_openssl(req -x509 ${KEY_OPTIONS} -keyout untrusted.key -out untrusted.pem -days 825
  -subj "/CN=localhost"
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1")
