/* A controller node whose wire types come from its own copy of the IDL, compiled on its own, with
 * nothing of the driver linked in. It joins a domain on the loopback interface as node NODE and:
 *   - answers "COMMAND_PELK_RESET" addressed to NODE with "REPLY_SUCCESS", from a best-effort
 *     writer (so only a reader with the default reader QoS meets it);
 *   - answers every configuration request addressed to NODE with one response of the same
 *     sequence number: a read gets the string "peer:" + path for each path, a write no value.
 * It runs until its standard input ends.
 *
 *   plain_peer DOMAIN NODE [--source TEXT] [--flood]
 *
 * --source TEXT  the reset reply's sourceLogicalNodeID (default NODE; "" leaves it empty)
 * --flood        besides answering, writes a configuration response and a message every
 *                millisecond, whoever listens: replies that keep arriving
 */
#include <dds/dds.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plain_configuration.h"

static void check(dds_return_t rc, const char* what) {
  if (rc < 0) {
    fprintf(stderr, "plain_peer: %s: %s\n", what, dds_strretcode(rc));
    exit(2);
  }
}

/* Discovery need not be symmetric: the driver may know this node before this node knows the
 * driver's reader, and a sample written before that goes nowhere. Wait (3 s at most) until the
 * writer has met a reader. */
static void await_reader(dds_entity_t writer) {
  for (int tries = 0; tries < 300; ++tries) {
    dds_publication_matched_status_t status;
    if (dds_get_publication_matched_status(writer, &status) == DDS_RETCODE_OK && status.current_count > 0)
      return;
    dds_sleepfor(DDS_MSECS(10));
  }
}

static void reply_to_command(dds_entity_t writer, const Message* command, const char* source) {
  Message reply;
  memset(&reply, 0, sizeof reply);
  snprintf(reply.targetLogicalNodeID, sizeof reply.targetLogicalNodeID, "%s",
           command->sourceLogicalNodeID);
  snprintf(reply.sourceLogicalNodeID, sizeof reply.sourceLogicalNodeID, "%s", source);
  snprintf(reply.messageBody, sizeof reply.messageBody, "%s", "REPLY_SUCCESS");
  reply.yourReferenceNumber = command->myReferenceNumber;
  reply.fragmentNumber = 1;
  await_reader(writer);
  check(dds_write(writer, &reply), "dds_write Message");
}

static void reply_to_request(dds_entity_t writer, const PelkConfiguration* request) {
  PelkConfiguration reply;
  memset(&reply, 0, sizeof reply);
  memcpy(reply.hosts, request->hosts, sizeof reply.hosts);
  reply.sequenceNum = request->sequenceNum;
  reply.type = PelkConfigurationResponse;
  int read = request->values._length == 1 && request->values._buffer[0]._d == ConfigurationTypeGet;
  ConfigurationValue* values = NULL;
  char** texts = NULL;
  if (read && request->path._length > 0) {
    values = calloc(request->path._length, sizeof *values);
    texts = calloc(request->path._length, sizeof *texts);
    for (uint32_t i = 0; i < request->path._length; ++i) {
      texts[i] = malloc(strlen(request->path._buffer[i]) + 6);
      sprintf(texts[i], "peer:%s", request->path._buffer[i]);
      values[i]._d = ConfigurationTypeString;
      values[i]._u.stringValue = texts[i];
    }
    reply.values._length = reply.values._maximum = request->path._length;
    reply.values._buffer = values;
  }
  await_reader(writer);
  check(dds_write(writer, &reply), "dds_write PelkConfiguration");
  for (uint32_t i = 0; texts != NULL && i < request->path._length; ++i) free(texts[i]);
  free(texts);
  free(values);
}

static void flood(dds_entity_t messageWriter, dds_entity_t replyWriter, const char* node,
                  uint32_t number) {
  Message message;
  memset(&message, 0, sizeof message);
  snprintf(message.targetLogicalNodeID, sizeof message.targetLogicalNodeID, "%s", "FLOOD");
  snprintf(message.sourceLogicalNodeID, sizeof message.sourceLogicalNodeID, "%s", node);
  snprintf(message.messageBody, sizeof message.messageBody, "%s", "REPLY_SUCCESS");
  message.fragmentNumber = 1;
  dds_write(messageWriter, &message);
  PelkConfiguration reply;
  memset(&reply, 0, sizeof reply);
  snprintf(reply.hosts, sizeof reply.hosts, "%s", node);
  reply.sequenceNum = number;
  reply.type = PelkConfigurationResponse;
  dds_write(replyWriter, &reply);
}

static void usage(void) {
  fprintf(stderr, "usage: plain_peer DOMAIN NODE [--source TEXT] [--flood]\n");
  exit(2);
}

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const dds_domainid_t domain = (dds_domainid_t)atoi(argv[1]);
  const char* node = argv[2];
  const char* source = node;
  int flooding = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = argv[++i];
    } else if (strcmp(argv[i], "--flood") == 0) {
      flooding = 1;
    } else {
      usage();
    }
  }
  char config[512];
  snprintf(config, sizeof config,
           "<CycloneDDS><Domain id=\"any\"><General><Interfaces>"
           "<NetworkInterface address=\"127.0.0.1\"/></Interfaces>"
           "<AllowMulticast>false</AllowMulticast></General>"
           "<Discovery><Peers><Peer address=\"127.0.0.1\"/></Peers>"
           "<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>");
  check(dds_create_domain(domain, config), "dds_create_domain");
  const dds_entity_t participant = dds_create_participant(domain, NULL, NULL);
  check(participant, "dds_create_participant");

  dds_qos_t* reliable = dds_create_qos();
  dds_qset_reliability(reliable, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_durability(reliable, DDS_DURABILITY_VOLATILE);
  dds_qset_history(reliable, DDS_HISTORY_KEEP_LAST, 1);
  /* Its own replies share the request's instance: they must not take a request's place. */
  dds_qset_ignorelocal(reliable, DDS_IGNORELOCAL_PARTICIPANT);
  dds_qos_t* bestEffort = dds_create_qos();
  dds_qset_reliability(bestEffort, DDS_RELIABILITY_BEST_EFFORT, 0);
  dds_qset_history(bestEffort, DDS_HISTORY_KEEP_LAST, 1);

  const dds_entity_t messageTopic = dds_create_topic(participant, &Message_desc, "Message", NULL, NULL);
  check(messageTopic, "dds_create_topic Message");
  const dds_entity_t configurationTopic =
      dds_create_topic(participant, &PelkConfiguration_desc, "PelkConfiguration", NULL, NULL);
  check(configurationTopic, "dds_create_topic PelkConfiguration");
  const dds_entity_t commandReader = dds_create_reader(participant, messageTopic, reliable, NULL);
  check(commandReader, "dds_create_reader Message");
  const dds_entity_t messageWriter = dds_create_writer(participant, messageTopic, bestEffort, NULL);
  check(messageWriter, "dds_create_writer Message");
  const dds_entity_t requestReader = dds_create_reader(participant, configurationTopic, reliable, NULL);
  check(requestReader, "dds_create_reader PelkConfiguration");
  const dds_entity_t replyWriter = dds_create_writer(participant, configurationTopic, reliable, NULL);
  check(replyWriter, "dds_create_writer PelkConfiguration");

  const dds_entity_t waitset = dds_create_waitset(participant);
  const dds_entity_t commands = dds_create_readcondition(commandReader, DDS_ANY_STATE);
  const dds_entity_t requests = dds_create_readcondition(requestReader, DDS_ANY_STATE);
  check(dds_waitset_attach(waitset, commands, 0), "dds_waitset_attach");
  check(dds_waitset_attach(waitset, requests, 0), "dds_waitset_attach");
  printf("ready\n");
  fflush(stdout);

  for (uint32_t round = 0;; ++round) {
    struct pollfd input = {.fd = 0, .events = POLLIN};
    if (poll(&input, 1, 0) > 0) {
      char ignored[64];
      if (read(0, ignored, sizeof ignored) <= 0) break;
    }
    if (flooding) flood(messageWriter, replyWriter, node, round);
    dds_waitset_wait(waitset, NULL, 0, flooding ? DDS_MSECS(1) : DDS_MSECS(100));
    void* samples[1] = {NULL};
    dds_sample_info_t info;
    while (dds_take(commandReader, samples, &info, 1, 1) > 0) {
      const Message* command = samples[0];
      if (info.valid_data && strcmp(command->targetLogicalNodeID, node) == 0 &&
          strcmp(command->messageBody, "COMMAND_PELK_RESET") == 0)
        reply_to_command(messageWriter, command, source);
      dds_return_loan(commandReader, samples, 1);
      samples[0] = NULL;
    }
    while (dds_take(requestReader, samples, &info, 1, 1) > 0) {
      const PelkConfiguration* request = samples[0];
      if (info.valid_data && request->type == PelkConfigurationRequest &&
          strcmp(request->hosts, node) == 0)
        reply_to_request(replyWriter, request);
      dds_return_loan(requestReader, samples, 1);
      samples[0] = NULL;
    }
  }
  dds_delete_qos(reliable);
  dds_delete_qos(bestEffort);
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
