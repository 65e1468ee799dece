/*
 * Turns a caught exception into a domain, a number and a text by rethrowing it and letting the
 * first matching handler describe it. Known error types take their code from their own enum, while
 * a cancellation and any type without a handler of its own get 0. The text is copied into the
 * result, so it outlives the exception.
 */
#include "vpncontrol/ErrorDescription.h"

#include "api/transport/APIClientError.h"
#include "api/transport/Json.h"
#include "api/transport/URLSession.h"
#include "platform/clock/Cancelled.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/netext/VPNError.h"
#include "platform/secrets/KeychainStore.h"
#include "tunnel/OpenVPNError.h"
#include "vpncontrol/VPNConnectError.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

namespace vorka::vpncontrol {

namespace {
// The enumerator's value is the code: the third case of an enum without explicit values gives 2,
// so a case inserted above it shifts the codes that follow.
template <class E> long caseCode(E e) {
    return static_cast<long>(e);
}
} // namespace

ErrorDescription describeError(const std::exception_ptr& error) {
    try {
        // Needs a non-null pointer: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const netext::VPNError& e) {
        return {vpnErrorDomain, caseCode(e.code()), e.what()};
    } catch (const api::APIClientError& e) {
        return {"APIClientError", caseCode(e.kind()), e.what()};
    } catch (const api::TransportError& e) {
        return {"TransportError", caseCode(e.code()), e.what()};
    } catch (const api::DecodingError& e) {
        return {"DecodingError", caseCode(e.kind()), e.what()};
    } catch (const tunnel::OpenVPNError& e) {
        return {"OpenVPNError", caseCode(e.errorCase()), e.what()};
    } catch (const VPNConnectError& e) {
        return {"VPNConnectError", caseCode(e.errorCase()), e.what()};
    } catch (const IKEv2Error& e) {
        return {"IKEv2Error", caseCode(e.errorCase()), e.what()};
    } catch (const secrets::KeychainError& e) {
        return {"KeychainError", caseCode(e.code()), e.what()};
    } catch (const crypto::CryptionError& e) {
        return {"CryptionError", caseCode(e.kind()), e.what()};
    } catch (const Cancelled& e) {
        return {"Cancelled", 0, e.what()};
    } catch (const std::exception& e) {
        // Stays behind the specific handlers, which are tried in order: placed earlier, it would
        // take the types derived from std::exception and lose their codes.
        return {"Error", 0, e.what()};
    } catch (...) {
        return {"Error", 0, "unknown error"};
    }
}

} // namespace vorka::vpncontrol
