#include <Server/Elements/CGameActions.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/CArgumentArray.h>
#include <Multiplayer/GamePackets.h>
#include <Scripting/CEventType.h>

namespace Zenthic3D
{
namespace
{
// The largest value packet 147 may carry; it must also be above 0.
constexpr float MAX_VECTORS_VALUE = 2.0f;

// The numbers of a relayed action that its event passes on after the ped; most pass none.
template <class TRecord> void AddEventNumbers(const TRecord&, CArgumentArray&) {}

void AddEventNumbers(const tPedFall& record, CArgumentArray& arguments)
{
    arguments.AddNumber(record.m_ValueA);
    arguments.AddNumber(record.m_ValueB);
    arguments.AddNumber(static_cast<int32_t>(record.m_ValueC));
}

// True when a handler prevented the default action.
bool RaiseCancellable(CEventType* event, const CArgumentArray& arguments)
{
    bool prevented = false;
    if (event)
        event->Trigger(arguments, prevented);
    return prevented;
}

void Raise(CEventType* event, const CArgumentArray& arguments)
{
    if (event)
        event->Trigger(arguments);
}
} // namespace

bool CGameActions::Process(CNetMachine* sender, uint32_t type, Stream* payload)
{
    switch (type)
    {
    case GAME_PACKET_PED_VEHICLE_ACTION:
        VehicleAction(sender, payload);
        break;
    case GAME_PACKET_PED_WASTED:
        Wasted(sender, payload);
        break;
    case GAME_PACKET_VEHICLE_ENGINE:
        Engine(sender, payload);
        break;
    case GAME_PACKET_VEHICLE_RELAY_SWITCH:
        RelaySwitch(sender, payload);
        break;
    case GAME_PACKET_PED_FALL:
        Relay<tPedFall>(sender, payload, m_pManager->GetGameEvent(GAME_EVENT_PED_FALL));
        break;
    case GAME_PACKET_PED_JUMP:
        Relay<tPedJump>(sender, payload, m_pManager->GetGameEvent(GAME_EVENT_PED_JUMP));
        break;
    case GAME_PACKET_PED_CROUCH:
        Relay<tPedCrouch>(sender, payload, m_pManager->GetGameEvent(GAME_EVENT_PED_CROUCH));
        break;
    case GAME_PACKET_PED_UNCROUCH:
        Relay<tPedUncrouch>(sender, payload, m_pManager->GetGameEvent(GAME_EVENT_PED_UNCROUCH));
        break;
    case GAME_PACKET_PED_ACTION:
        Relay<tPedAction>(sender, payload, nullptr);
        break;
    case GAME_PACKET_PICKUP_COLLECTED:
        PickupCollected(sender, payload);
        break;
    case GAME_PACKET_PED_BYTE_A:
        Relay<tPedByteA>(sender, payload, nullptr);
        break;
    case GAME_PACKET_PED_BYTE_B:
        Relay<tPedByteB>(sender, payload, nullptr);
        break;
    case GAME_PACKET_PED_BYTES:
        Relay<tPedBytes>(sender, payload, nullptr);
        break;
    case GAME_PACKET_PED_VECTORS:
        return Vectors(sender, payload);
    case GAME_PACKET_PED_SIGNAL:
        Relay<tPedSignal>(sender, payload, nullptr);
        break;
    default:
        break;
    }
    return true;
}

CNetObject* CGameActions::FindOwned(CNetMachine* sender, int32_t id, uint32_t type) const
{
    // Negative ids name nothing.
    CNetObject* element = m_pManager->GetObjectFromId(id);
    if (!element || !element->IsType(type) || element->GetSyncer() != sender)
        return nullptr;
    return element;
}

CServerPed* CGameActions::FindOwnedPed(CNetMachine* sender, int32_t id) const
{
    return static_cast<CServerPed*>(FindOwned(sender, id, ELEMENT_PED));
}

template <class TRecord> void CGameActions::Relay(CNetMachine* sender, Stream* payload, CEventType* event)
{
    TRecord record;
    if (record.Read(payload))
        RelayFromOwnedPed(sender, record, event);
}

template <class TRecord>
void CGameActions::RelayFromOwnedPed(CNetMachine* sender, const TRecord& record, CEventType* event)
{
    CServerPed* ped = FindOwnedPed(sender, record.m_NetworkId);
    if (!ped)
        return;
    if (event)
    {
        // Handlers may destroy the ped; the relay still names it as the client did.
        Strong<CServerPed> held = Strong<CServerPed>::Retain(ped);
        CArgumentArray arguments;
        arguments.AddObject(ped);
        AddEventNumbers(record, arguments);
        Raise(event, arguments);
    }
    m_pManager->SendPacketExcluding(NewGamePacket(record).Get(), sender);
}

void CGameActions::VehicleAction(CNetMachine* sender, Stream* payload)
{
    tPedVehicleAction action;
    if (!action.Read(payload))
        return;
    CServerPed* ped = FindOwnedPed(sender, action.m_PedId);
    if (!ped)
        return;
    Strong<CServerPed> held = Strong<CServerPed>::Retain(ped);
    if (action.m_Action == tPedVehicleAction::ACTION_EXIT)
        Exit(ped);
    else if (action.HasVehicle())
        Enter(ped, action);
}

void CGameActions::Exit(CServerPed* ped)
{
    int32_t vehicleId = ped->GetVehicleId();
    if (vehicleId == CNetObject::INVALID_NETWORK_ID)
        return;
    // The vehicle may be gone already: scripts then hear of the exit without it.
    CServerVehicle* vehicle = CServerVehicle::FromElement(m_pManager->GetObjectFromId(vehicleId));
    CArgumentArray arguments;
    arguments.AddObject(ped);
    arguments.AddObject(vehicle);
    if (RaiseCancellable(m_pManager->GetGameEvent(GAME_EVENT_PED_EXIT_VEHICLE), arguments))
        return;
    tPedVehicleAction relay;
    relay.m_PedId = ped->GetId();
    relay.m_Action = tPedVehicleAction::ACTION_EXIT;
    m_pManager->SendObjectRelatedPacket(NewGamePacket(relay).Get(), ped);
}

void CGameActions::Enter(CServerPed* ped, const tPedVehicleAction& action)
{
    CServerVehicle* vehicle = CServerVehicle::FromElement(m_pManager->GetObjectFromId(action.m_VehicleId));
    if (!vehicle)
        return;
    Strong<CServerVehicle> held = Strong<CServerVehicle>::Retain(vehicle);
    CArgumentArray arguments;
    arguments.AddObject(ped);
    arguments.AddObject(vehicle);
    arguments.AddNumber(action.m_Action == tPedVehicleAction::ACTION_ENTER ? 1 : 0);
    if (RaiseCancellable(m_pManager->GetGameEvent(GAME_EVENT_PED_ENTER_VEHICLE), arguments))
        return;
    // A handler may have destroyed either of them.
    if (!ped->IsRegistered() || !vehicle->IsRegistered())
        return;
    // Whoever drives the ped simulates the vehicle it gets into.
    vehicle->SetSyncer(ped->GetSyncer(), false);
    tPedVehicleAction relay = action;
    relay.m_PedId = ped->GetId();
    m_pManager->SendObjectRelatedPacket(NewGamePacket(relay).Get(), ped);
}

void CGameActions::Wasted(CNetMachine* sender, Stream* payload)
{
    tPedWasted report;
    if (!report.Read(payload))
        return;
    CServerPed* ped = FindOwnedPed(sender, report.m_PedId);
    if (!ped)
        return;
    Strong<CServerPed> held = Strong<CServerPed>::Retain(ped);
    ped->SetWasted(true);
    CArgumentArray arguments;
    arguments.AddObject(ped);
    arguments.AddObject(m_pManager->GetObjectFromId(report.m_OtherId));
    arguments.AddNumber(static_cast<int32_t>(report.m_ValueA));
    arguments.AddNumber(static_cast<int32_t>(report.m_ValueB));
    arguments.AddObject(sender);
    Raise(m_pManager->GetGameEvent(GAME_EVENT_PED_WASTED), arguments);
}

void CGameActions::Engine(CNetMachine* sender, Stream* payload)
{
    tVehicleEngine report;
    if (!report.Read(payload))
        return;
    if (CNetObject* vehicle = FindOwned(sender, report.m_NetworkId, ELEMENT_VEHICLE))
        static_cast<CServerVehicle*>(vehicle)->SetEngine(report.m_Value != 0);
}

void CGameActions::RelaySwitch(CNetMachine* sender, Stream* payload)
{
    tVehicleRelaySwitch report;
    if (!report.Read(payload))
        return;
    auto* vehicle = static_cast<CServerVehicle*>(FindOwned(sender, report.m_NetworkId, ELEMENT_VEHICLE));
    bool on = report.m_Value != 0;
    if (!vehicle || vehicle->GetRelaySwitch() == on)
        return;
    vehicle->SetRelaySwitch(on);
    tVehicleRelaySwitch relay{vehicle->GetId(), static_cast<uint8_t>(on ? 1 : 0)};
    m_pManager->SendObjectRelatedPacket(NewGamePacket(relay).Get(), vehicle);
}

void CGameActions::PickupCollected(CNetMachine* sender, Stream* payload)
{
    tPickupCollected report;
    if (!report.Read(payload))
        return;
    CNetObject* pickup = FindOwned(sender, report.m_PickupId, ELEMENT_PICKUP);
    CNetObject* ped = m_pManager->GetObjectFromId(report.m_PedId);
    if (!pickup || !ped || !ped->IsType(ELEMENT_PED))
        return;
    CArgumentArray arguments;
    arguments.AddObject(pickup);
    arguments.AddObject(ped);
    Raise(m_pManager->GetGameEvent(GAME_EVENT_PICKUP_COLLECTED), arguments);
}

bool CGameActions::Vectors(CNetMachine* sender, Stream* payload)
{
    tPedVectors report;
    if (!report.Read(payload) ||
        (report.m_Kind != tPedVectors::KIND_PLAIN && report.m_Kind != tPedVectors::KIND_WITH_VECTORS))
        return true;
    // Written so that a NaN is out of range too.
    if (!(report.m_Value > 0.0f && report.m_Value <= MAX_VECTORS_VALUE))
        return false;
    RelayFromOwnedPed(sender, report, nullptr);
    return true;
}
} // namespace Zenthic3D
