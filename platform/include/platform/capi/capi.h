// The CryptoAPI stand-in in one include: types and constants, certificate
// contexts and properties, stores, names and chains, providers, keys and
// hashes, Base64 text.
#pragma once

#include "platform/capi/capi_types.h"
#include "platform/capi/cert_chain.h"
#include "platform/capi/cert_context.h"
#include "platform/capi/cert_name.h"
#include "platform/capi/cert_store.h"
#include "platform/capi/crypt_msg.h"
#include "platform/capi/crypt_prov.h"
#include "platform/capi/crypt_string.h"
#include "platform/capi/pfx.h"
