# Writes INPUT to OUTPUT with every "{catalogue_sha256}" replaced by the SHA-256 of DATABASE:
# the legal texts name the digest of the catalogue this build made.
file(SHA256 "${DATABASE}" digest)
file(READ "${INPUT}" content)
string(REPLACE "{catalogue_sha256}" "${digest}" content "${content}")
file(WRITE "${OUTPUT}" "${content}")
