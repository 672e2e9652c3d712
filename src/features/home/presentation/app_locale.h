// The interface locale and text scale the root resolves before its first frame.
#pragma once

#include <QLocale>

#include <optional>

#include "core/state/app_language.h"

namespace reelvane::home {

/// One of the five interface locales for the first preferred locale (the requested one when
/// set, else the system's first): Chinese in the traditional script, or of Taiwan, Hong Kong or
/// Macao → zh_TW, other Chinese → zh_CN; Japanese → ja; Korean → ko; anything else and none → en.
QLocale resolveAppLocale(const std::optional<QLocale>& requested,
                         const std::optional<QLocale>& systemPreferred);

/// The locale `language` asks for; none for `system`.
std::optional<QLocale> requestedLocale(state::AppLanguage language);

/// The system's first preferred interface language, none when it names none.
std::optional<QLocale> systemPreferredLocale();

/// The application-wide text scale: the platform's, never below 1.4, no maximum.
double appTextScale(double platformScale);

/// The platform's text scale: the primary screen's logical DPI over 96, else 1.0.
double platformTextScale();

}  // namespace reelvane::home
