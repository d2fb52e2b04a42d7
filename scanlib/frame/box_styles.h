// The button and icon codes of CVyrTw::TwainMsg.
#pragma once

inline constexpr int kBoxOk = 1;
inline constexpr int kBoxYesNoCancel = 5;
inline constexpr int kIconExclamation = 0;
inline constexpr int kIconQuestion = 2;
inline constexpr int kIconStop = 3;
