// Any transport the factory opens (OpenTransport), held so that it can be
// closed and opened again while the loop keeps its reference: the loop talks
// to this one transport for the whole run, and a lost device or connection
// is replaced underneath it. While nothing is open, an exchange fails at once
// as a line failure, with nothing sent. The layers (the stations' device maps)
// are stacked again on every open, so a reopened line carries the same maps.
#ifndef ORVEX_HOST_LOOP_REOPENING_TRANSPORT_H
#define ORVEX_HOST_LOOP_REOPENING_TRANSPORT_H

#include "loop/line_settings.h"

class ReopeningTransport final : public Transport {
public:
    ReopeningTransport(const orvex::LineSettings &settings, Clock &clock,
                       const TransportLayers &layers = TransportLayers());

    // Closes what is open, then opens the line anew; false with the reason.
    // *remedy (when given): what the host can change when the line refuses its settings.
    bool open(QString *error, orvex::Remedy *remedy = nullptr);
    void close();
    // The settings and layers of the next open().
    void reconfigure(const orvex::LineSettings &settings, const TransportLayers &layers)
    {
        settings_ = settings;
        layers_ = layers;
    }
    bool isOpen() const { return opened_.transport != nullptr; }

    void exchange(const TransportRequest &request, TransportReply *reply) override;
    QString errorText() const override;

private:
    orvex::LineSettings settings_;
    Clock &clock_;
    TransportLayers layers_;
    OpenedTransport opened_;
    QString lastError_;
    const QByteArray nothing_;
};

// The device a line stands for, for messages: its path, HOST:PORT, or the descriptor.
QString LineName(const orvex::LineSettings &settings);

#endif // ORVEX_HOST_LOOP_REOPENING_TRANSPORT_H
