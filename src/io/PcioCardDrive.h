// SPDX-License-Identifier: GPL-3.0-or-later
// The card through the PCIO rack: readings for slots 1 and 2 arrive from
// the rack program, the lines are bits of the rack's output byte, and the
// command text for the rack is built after each served tick. The
// conversation that carries both is a PcioConversation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/CardDrive.h"

namespace zrk {

// The conversation with the rack program, as the drives see it.
class PcioConversation {
public:
    virtual ~PcioConversation() = default;
    // False when the rack program cannot be reached.
    virtual bool Open() = 0;
    // Called after every control tick: sends the command text.
    virtual void Send() = 0;
    // At the end of the run: waits (bounded) for an execute still
    // unanswered, then sends these texts, which switch every line off, and
    // waits (bounded) for their answers. False when the rack did not
    // confirm them all.
    virtual bool SendFinal(const std::vector<std::string>& texts) {
        (void)texts;
        return true;
    }
    virtual void Close() = 0;
    // Why the rack gives no readings now, for the operator; empty while it does.
    virtual std::string Problem() const { return {}; }
};

class PcioCardDrive final : public CardDrive {
public:
    // exchange: the rack's readings and output byte and the command text,
    // shared with the conversation; card: the rack's card number.
    PcioCardDrive(PcioExchange& exchange, const uint8_t& card, const PcioConversation* conversation = nullptr)
        : exchange_(exchange), card_(card), conversation_(conversation) {}

    std::string Problem() const override { return conversation_ ? conversation_->Problem() : std::string(); }
    // Clears the slot's lines from the rack's output byte.
    void SwitchOff(RotorSlot& s) { SwitchLines(s, kBrakeLine | kLeftLine | kRightLine, false); }
    // The command text that puts the rack's output byte out for the slot.
    std::string TextFor(int slot) const;

protected:
    std::optional<uint8_t> ReadInput(int slot) override;
    void SwitchLines(RotorSlot& s, uint8_t lines, bool on) override;
    void PutOutputs(RotorSlot& s, int slot) override;

private:
    PcioExchange& exchange_;
    const uint8_t& card_;
    const PcioConversation* conversation_;
};

}  // namespace zrk
